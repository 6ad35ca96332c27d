// wallet_request from the market page's first check to its answer.
#include <chrono>
#include <string>

#include "wallet/request_admission.hpp"
#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

using namespace std::chrono_literals;
using shell::testing::WebViewOperation;
using shell::testing::WindowOperation;

// A shorter name for wallet_message in this file.
Json message(std::uint64_t id, std::uint64_t epoch, std::string method,
             Json params = Json::array()) {
  return wallet_message(id, epoch, std::move(method), std::move(params));
}

const std::string address = "0x" + std::string(40, 'a');

// personal_sign parameters whose compact text is exactly `bytes` long: ["0x<hex>","<address>"].
Json personal_sign_of_size(std::size_t bytes) {
  // The fixed part is 51 bytes: two brackets, four quotes, one comma, the 0x prefix and the
  // 42-character address. So 96,001 bytes takes 95,950 hex digits, and bytes must be at least 51.
  const std::size_t hex_digits = bytes - 51;
  return Json::array({"0x" + std::string(hex_digits, 'b'), address});
}

// One string parameter whose compact text is exactly `bytes` long: ["<text>"].
Json string_params_of_size(std::size_t bytes) {
  // Two brackets and two quotes make the 4 bytes around the text, so 96,000 bytes takes 95,996
  // x's.
  return Json::array({std::string(bytes - 4, 'x')});
}

using LocalAnswers = WalletTest;

TEST_F(LocalAnswers, AreGivenWithoutAPopoverOrARequestId) {
  // Chain id and network version come from the program itself, and kivo_haptic and kivo_navigate
  // resolve to null.
  EXPECT_EQ(request_and_settle("eth_chainId").value(), "0x1237");
  EXPECT_EQ(request_and_settle("net_version").value(), "4663");
  EXPECT_EQ(request_and_settle("kivo_haptic").value(), nullptr);
  EXPECT_EQ(request_and_settle("kivo_navigate").value(), nullptr);
  EXPECT_EQ(popover(), nullptr);
  // No request id was taken, since nothing was forwarded.
  EXPECT_EQ(broker->next_request_id.load(), 0u);
  // kivo_navigate is a cancel-all.
  EXPECT_EQ(broker->epoch.load(), 1u);
}

// Nothing of these needs a worker: they are settled where the invocation arrives.
TEST_F(LocalAnswers, AreGivenBeforeTheDispatchReturns) {
  // These are answered without run_until_idle, so the value is already set when invoke returns.
  EXPECT_EQ(request("eth_chainId").value(), "0x1237");
  EXPECT_EQ(request("kivo_navigate").value(), nullptr);
  // An object is refused as parameters, even for a method that is answered locally.
  EXPECT_EQ(request("eth_chainId", Json::object()).error(), refusal("Invalid wallet parameters."));
  market->set_page_url("https://example.com/");
  // Off the market address, the answer is the cancel error rather than a refusal.
  EXPECT_EQ(request("eth_chainId").error(), cancel_error());
}

TEST_F(LocalAnswers, KivoNavigateCancelsEveryPendingRequest) {
  auto first = request_and_settle("eth_accounts");
  auto channel = register_wallet_page();
  auto navigate = request_and_settle("kivo_navigate");
  EXPECT_EQ(navigate.value(), nullptr);
  EXPECT_EQ(first.error(), cancel_error());
  // The page got request 1 in epoch 0 and then the cancel carrying the new epoch 1.
  EXPECT_EQ(channel.messages(), (std::vector{message(1, 0, "eth_accounts"), cancel_message(1)}));
}

using Admission = WalletTest;

TEST_F(Admission, ParametersMustBeAnArray) {
  // Json("[]") is a string holding brackets, not an array, and it is refused just like null, an
  // object and a number.
  for (const Json& params : {Json(nullptr), Json::object(), Json("[]"), Json(5)}) {
    EXPECT_EQ(request_and_settle("eth_accounts", params).error(),
              refusal("Invalid wallet parameters."))
        << params.dump();
  }
}

TEST_F(Admission, SizeAndMethodRules) {
  struct Case {
    std::string method;
    Json params;
    const char* refusal;  // null: the request is forwarded
  };
  // 96,000 hex digits after 0x.
  const std::string hex_with_three = "0x" + std::string(96'000, 'c');
  // In order: 96,000 bytes is forwarded and 96,001 is refused for eth_call. personal_sign above
  // that is forwarded with 0x-prefixed data and a full address, but refused with a third item, a
  // short address or no 0x prefix. An unknown method over the limit is refused for size before its
  // name is checked. Method names are case-sensitive. 1,051,649 bytes is refused outright.
  const Case cases[] = {
      {"eth_call", string_params_of_size(96'000), nullptr},
      {"eth_call", string_params_of_size(96'001), "Request too large."},
      {"personal_sign", personal_sign_of_size(96'001), nullptr},
      {"personal_sign", Json::array({hex_with_three, address, "extra"}), "Request too large."},
      {"personal_sign", Json::array({hex_with_three, "0x1234"}), "Request too large."},
      {"personal_sign", Json::array({std::string(96'000, 'c'), address}), "Request too large."},
      {"eth_notAMethod", string_params_of_size(96'001), "Request too large."},
      {"eth_notAMethod", Json::array(), "Unsupported wallet method."},
      {"eth_chainid", Json::array(), "Unsupported wallet method."},
      {"eth_call", string_params_of_size(1'051'649), "Request too large."},
  };
  for (const Case& c : cases) {
    auto answer = request_and_settle(c.method, c.params);
    if (c.refusal) {
      EXPECT_EQ(answer.error(), refusal(c.refusal)) << c.method << " " << c.params.dump().size();
    } else {
      EXPECT_FALSE(answer.answered()) << c.method << " " << c.params.dump().size();
    }
  }
  // Only forwarded requests took ids.
  EXPECT_EQ(broker->next_request_id.load(), 0u);
  // Registration hands over the two forwarded requests, the first eth_call and the 96,001-byte
  // personal_sign, as ids 1 and 2.
  auto channel = register_wallet_page();
  EXPECT_EQ(broker->next_request_id.load(), 2u);
  EXPECT_EQ(pending_count(), 2u);
}

// Larger than the shell reads: refused as too large all the same, after the caller check, with
// nothing kept and no popover.
TEST_F(Admission, ArgumentsLargerThanTheShellReadsAreTooLarge) {
  // Unreadable arguments from the market page are refused for size. From /market/, which the
  // caller check rejects, they are cancelled instead.
  auto too_large = app.invoke_too_large(*market, "wallet_request");
  EXPECT_EQ(too_large.error(), refusal("Request too large."));
  market->set_page_url(market_page("/market/"));
  EXPECT_EQ(app.invoke_too_large(*market, "wallet_request").error(), cancel_error());
  app.run_until_idle();
  EXPECT_EQ(popover(), nullptr);
  EXPECT_EQ(broker->next_request_id.load(), 0u);
}

TEST_F(Admission, LargestPersonalSignIsForwardedWhole) {
  // The hex data allow-list stops at 525,312 bytes of data, well inside the byte limit.
  const Json params = Json::array({"0x" + std::string(1'050'624, 'd'), address});
  ASSERT_LT(params.dump().size(), large_params_limit);
  auto answer = request_and_settle("personal_sign", params);
  auto channel = register_wallet_page();
  EXPECT_EQ(channel.messages(), std::vector{message(1, 0, "personal_sign", params)});
  EXPECT_FALSE(answer.answered());
}

TEST(ParamsSize, LimitsAreInclusive) {
  // Each bound belongs to the smaller class: 96,000 is ordinary and 1,051,648 is still large.
  EXPECT_EQ(classify_params_size(96'000), ParamsSize::ordinary);
  EXPECT_EQ(classify_params_size(96'001), ParamsSize::large);
  EXPECT_EQ(classify_params_size(1'051'648), ParamsSize::large);
  EXPECT_EQ(classify_params_size(1'051'649), ParamsSize::too_large);
}

// The message keeps its own key order; the parameters' objects are written again in byte order.
TEST_F(Admission, TheMessageTextKeepsItsKeyOrderAndParametersTheirByteOrder) {
  // The parameter object repeats "b", and the later value 2 is the one kept.
  auto answer = app.invoke_text(*market, "wallet_request",
                                R"({"method":"eth_call","params":[{"to":"0x1","data":"0x2",)"
                                R"("b":1,"b":2}]})");
  app.run_until_idle();
  auto channel = register_wallet_page();
  EXPECT_EQ(channel.texts(),
            std::vector<std::string>{R"({"id":1,"epoch":0,"method":"eth_call",)"
                                     R"("params":[{"b":2,"data":"0x2","to":"0x1"}]})"});
}

TEST_F(Admission, AnUpdateInstallRefusesEveryMethod) {
  // While an update is installing, every method is refused, the local ones included.
  broker->lock_state()->update_installing = true;
  for (const char* method : {"eth_chainId", "net_version", "kivo_haptic", "kivo_navigate",
                             "kivo_disconnect", "eth_accounts"}) {
    EXPECT_EQ(request_and_settle(method).error(),
              refusal("kivo.stall is restarting to finish an update."))
        << method;
  }
  // kivo_navigate and kivo_disconnect raised no epoch, and nothing opened the popover.
  EXPECT_EQ(broker->epoch.load(), 0u);
  EXPECT_EQ(popover(), nullptr);
}

using Callers = WalletTest;

TEST_F(Callers, OnlyTheMarketPageOnAnAllowedAddressMayRequest) {
  // The address must match exactly, so a trailing slash is enough to cancel.
  market->set_page_url(market_page("/market/"));
  EXPECT_EQ(request_and_settle("eth_chainId").error(), cancel_error());
  market->set_page_url(market_page("/market"));
  market->fail(WebViewOperation::current_url);
  EXPECT_EQ(request_and_settle("eth_chainId").error(), cancel_error());
  // false clears the failure set above.
  market->fail(WebViewOperation::current_url, false);

  // A view labelled other on the market address is cancelled too.
  auto other = app.open_page("other", market_page());
  auto from_other =
      app.call(*other, "wallet_request", {{"method", "eth_chainId"}, {"params", Json::array()}});
  EXPECT_EQ(from_other.error(), cancel_error());
}

TEST_F(Callers, AMarketPageThatLeftDuringTheWaitIsCancelled) {
  auto first = request_and_settle("eth_accounts");
  // The market page moves away while request 1 waits for registration. When the page registers,
  // the request is cancelled before it takes an id.
  market->set_page_url("https://example.com/");
  register_wallet_page();
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(broker->next_request_id.load(), 0u);
}

using Forwarding = WalletTest;

TEST_F(Forwarding, FirstRequestOpensAHiddenPopoverAndWaitsForTheWalletPage) {
  // The hidden popover is laid over the whole market window at its inner size.
  market_window()->set_inner_size({1800, 1125});
  auto first = request_and_settle("eth_accounts");
  auto view = popover();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->spec().url.href(), wallet_page_url);
  EXPECT_TRUE(view->spec().transparent);
  EXPECT_TRUE(view->spec().auto_resize);
  EXPECT_TRUE(view->spec().initialization_scripts.empty());
  EXPECT_EQ(view->rect(), (shell::PhysicalRect{0, 0, 1800, 1125}));
  EXPECT_FALSE(view->visible());
  EXPECT_FALSE(view->focused());
  EXPECT_EQ(view->test_window(), market_window());
  // popover_opening stays set until the wallet page registers.
  EXPECT_TRUE(broker->lock_state()->popover_opening);
  EXPECT_FALSE(first.answered());

  auto channel = register_wallet_page();
  EXPECT_FALSE(broker->lock_state()->popover_opening);
  EXPECT_EQ(channel.messages(), std::vector{message(1, 0, "eth_accounts")});
  EXPECT_EQ(answer_request(1, 0, Json::array({address})).value(), nullptr);
  EXPECT_EQ(first.value(), Json::array({address}));
  EXPECT_EQ(pending_count(), 0u);
  // The answer clears the pending entry, but id 1 stays in flight until wallet_finished.
  EXPECT_EQ(in_flight_count(), 1u);

  // The page is registered: a later request is handed over before the dispatch returns.
  auto second = request("eth_blockNumber", Json::array({"latest"}));
  // Checked without run_until_idle, because the message is already on the channel.
  EXPECT_EQ(channel.messages().back(), message(2, 0, "eth_blockNumber", Json::array({"latest"})));
  answer_request(2, 0, "0x10");
  app.run_until_idle();
  EXPECT_EQ(second.value(), "0x10");
  EXPECT_EQ(view->visible(), false);
}

TEST_F(Forwarding, TwoFirstRequestsTogetherOpenOnePopover) {
  // All three arrive before any queued work runs. eth_chainId is answered locally and the other
  // two share one popover, so the window holds only the market view and the popover.
  auto first = request("eth_accounts");
  auto second = request("eth_chainId");
  auto third = request("eth_getBalance", Json::array({address, "latest"}));
  app.run_until_idle();
  EXPECT_EQ(second.value(), "0x1237");
  EXPECT_EQ(market_window()->web_views().size(), 2u);
  auto channel = register_wallet_page();
  EXPECT_EQ(channel.messages().size(), 2u);
  EXPECT_EQ(pending_count(), 2u);
  EXPECT_EQ(market_window()->web_views().size(), 2u);
}

TEST_F(Forwarding, TheWalletPageHasFifteenSecondsToRegister) {
  auto first = request_and_settle("eth_accounts");
  // The 15 s run from the request, so one millisecond before, it still waits.
  app.advance_by(15s - 1ms);
  EXPECT_FALSE(first.answered());
  app.advance_by(1ms);
  EXPECT_EQ(first.error(), refusal("Wallet could not load. Reopen the app."));
  EXPECT_EQ(pending_count(), 0u);
  // An expired request never took an id.
  EXPECT_EQ(broker->next_request_id.load(), 0u);
}

TEST_F(Forwarding, ACancelAllDoesNotEndTheWaitForTheWalletPage) {
  // expires waits from 0 s to 15 s, and woken from 5 s to 20 s. The cancel at 5 s raises the epoch
  // without waking either.
  auto expires = request_and_settle("eth_accounts");
  app.advance_by(5s);
  auto woken = request_and_settle("eth_accounts");
  EXPECT_EQ(wallet_call("wallet_cancel").value(), nullptr);
  app.advance_by(10s);
  EXPECT_EQ(expires.error(), refusal("Wallet could not load. Reopen the app."));
  EXPECT_FALSE(woken.answered());
  // Registering at 15 s wakes woken, which finds its epoch changed and is cancelled without an id.
  register_wallet_page();
  // Woken, but its epoch is gone.
  EXPECT_EQ(woken.error(), cancel_error());
  EXPECT_EQ(broker->next_request_id.load(), 0u);
}

TEST_F(Forwarding, ACancelAllEndsTheWaitForTheAnswerAtOnce) {
  auto first = request_and_settle("eth_accounts");
  auto channel = register_wallet_page();
  // With the page registered, a cancel-all answers the waiting request at once and sends the
  // cancel message with epoch 1.
  EXPECT_EQ(wallet_call("wallet_cancel").value(), nullptr);
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(pending_count(), 0u);
  // Its id stays in flight until the wallet page reports it.
  EXPECT_EQ(in_flight_count(), 1u);
  // The page's late answer finds nothing.
  EXPECT_EQ(answer_request(1, 0, "late").value(), nullptr);
  EXPECT_EQ(channel.messages(), (std::vector{message(1, 0, "eth_accounts"), cancel_message(1)}));
}

TEST_F(Forwarding, AnswersAreAwaitedForThreeOrThirtyMinutes) {
  // All three start at the same virtual time. eth_accounts waits 180 s, while eth_requestAccounts
  // and kivo_openWallet wait 180 + 1,620 = 1,800 s.
  auto accounts = request_and_settle("eth_accounts");
  register_wallet_page();
  auto connect = request_and_settle("eth_requestAccounts");
  auto open = request_and_settle("kivo_openWallet");
  app.advance_by(180s - 1ms);
  EXPECT_FALSE(accounts.answered());
  app.advance_by(1ms);
  // Expiry gives the cancel error, the same as a cancel-all.
  EXPECT_EQ(accounts.error(), cancel_error());
  EXPECT_FALSE(connect.answered());
  app.advance_by(1'620s - 1ms);
  EXPECT_FALSE(connect.answered());
  EXPECT_FALSE(open.answered());
  app.advance_by(1ms);
  EXPECT_EQ(connect.error(), cancel_error());
  EXPECT_EQ(open.error(), cancel_error());
  EXPECT_EQ(pending_count(), 0u);
  // A late answer after expiry changes nothing.
  EXPECT_EQ(answer_request(1, 0, Json::array()).value(), nullptr);
  EXPECT_EQ(pending_count(), 0u);
  // Expiry releases no ids, so all three stay in flight.
  EXPECT_EQ(in_flight_count(), 3u);
}

TEST_F(Forwarding, KivoDisconnectCancelsEarlierRequestsAndIsForwardedInTheNewEpoch) {
  auto first = request_and_settle("eth_accounts");
  auto channel = register_wallet_page();
  // kivo_disconnect first cancels request 1 by raising the epoch to 1, then goes to the page as id
  // 2 in that epoch.
  auto disconnect = request_and_settle("kivo_disconnect");
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(channel.messages(), (std::vector{message(1, 0, "eth_accounts"), cancel_message(1),
                                             message(2, 1, "kivo_disconnect")}));
  answer_request(2, 1, nullptr);
  EXPECT_EQ(disconnect.value(), nullptr);
}

TEST_F(Forwarding, ThirtyTwoPendingRepliesAreTheLimit) {
  auto first = request_and_settle("eth_accounts");
  auto channel = register_wallet_page();
  std::vector<AnswerProbe> waiting;
  // Together with request 1, these make 32 pending.
  for (int i = 0; i < 31; ++i)
    waiting.push_back(request("eth_blockNumber"));
  app.run_until_idle();
  EXPECT_EQ(pending_count(), 32u);
  auto refused = request_and_settle("eth_blockNumber");
  EXPECT_EQ(refused.error(), refusal("Too many wallet requests."));
  EXPECT_EQ(pending_count(), 32u);
  EXPECT_EQ(in_flight_count(), 32u);
  EXPECT_EQ(channel.messages().size(), 32u);
  // The refused request took id 33 all the same; ids are never reused.
  answer_request(1, 0, Json::array());
  wallet_call("wallet_finished", {{"id", 1}});
  auto next = request_and_settle("eth_blockNumber");
  EXPECT_EQ(channel.messages().back(), message(34, 0, "eth_blockNumber"));
}

TEST_F(Forwarding, ThirtyTwoIdsInFlightAreTheLimitEvenWithNothingPending) {
  auto first = request_and_settle("eth_accounts");
  auto channel = register_wallet_page();
  for (std::uint64_t id = 2; id <= 32; ++id)
    request("eth_blockNumber");
  app.run_until_idle();
  for (std::uint64_t id = 1; id <= 32; ++id)
    answer_request(id, 0, "0x1");
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(in_flight_count(), 32u);
  // Refused, taking id 33.
  auto refused = request_and_settle("eth_blockNumber");
  EXPECT_EQ(refused.error(), refusal("Too many wallet requests."));
  // An unknown id changes nothing; a known one frees a place.
  EXPECT_EQ(wallet_call("wallet_finished", {{"id", 999}}).value(), nullptr);
  EXPECT_EQ(in_flight_count(), 32u);
  EXPECT_EQ(wallet_call("wallet_finished", {{"id", 7}}).value(), nullptr);
  // Finishing id 7 leaves 31 in flight, so this request is accepted as id 34.
  auto accepted = request_and_settle("eth_blockNumber");
  EXPECT_FALSE(accepted.answered());
  EXPECT_EQ(channel.messages().back(), message(34, 0, "eth_blockNumber"));
}

TEST_F(Forwarding, AMessageThatCannotBeSentIsCancelledAndLeavesNothingBehind) {
  auto first = request_and_settle("eth_accounts");
  register_wallet_page();
  answer_request(1, 0, Json::array());
  popover()->fail(WebViewOperation::channel_send);
  auto refused = request_and_settle("eth_accounts");
  // The unsent request is cancelled and its id is not kept, so only id 1 remains in flight.
  EXPECT_EQ(refused.error(), cancel_error());
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(in_flight_count(), 1u);
}

TEST_F(Forwarding, IdsGrowByOneAcrossCancelAllsAndEpochsFollowTheCancelAlls) {
  auto first = request_and_settle("eth_accounts");
  auto channel = register_wallet_page();
  for (int i = 0; i < 3; ++i)
    wallet_call("wallet_cancel");
  auto second = request_and_settle("eth_accounts");
  EXPECT_EQ(channel.messages(),
            (std::vector{message(1, 0, "eth_accounts"), cancel_message(1), cancel_message(2),
                         cancel_message(3), message(2, 3, "eth_accounts")}));
}

using Popover = WalletTest;

TEST(PopoverWithoutMarketWindow, FailsAndLetsTheNextRequestTryAgain) {
  auto broker = std::make_shared<Broker>();
  TestApp app(wallet_app_spec(broker, std::make_shared<updates::Updates>()));
  // The only window is labelled main, so there is no market window to hold a popover.
  auto window = app.create_window({"main", "main", {800, 600}, {}});
  shell::WebViewSpec spec;
  spec.label = "market";
  spec.url = shell::testing::test_url(market_page());
  auto market = (*window)->attach_web_view(std::move(spec), {0, 0, 800, 600});
  app.run_until_idle();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto answer = app.call(*app.web_view("market"), "wallet_request",
                           {{"method", "eth_accounts"}, {"params", Json::array()}});
    // Each attempt is cancelled and popover_opening is cleared, so the second attempt tries again.
    EXPECT_EQ(answer.error(), cancel_error());
    EXPECT_FALSE(broker->lock_state()->popover_opening);
  }
}

TEST_F(Popover, FailuresBeforeTheWebViewExistsLetTheNextRequestTryAgain) {
  // A failed size read cancels the request, and a failed attach refuses it with its own message.
  // Either way, popover_opening is cleared.
  market_window()->fail(WindowOperation::inner_size);
  EXPECT_EQ(request_and_settle("eth_accounts").error(), cancel_error());
  EXPECT_FALSE(broker->lock_state()->popover_opening);
  market_window()->fail(WindowOperation::inner_size, false);

  market_window()->fail(WindowOperation::attach_web_view);
  EXPECT_EQ(request_and_settle("eth_accounts").error(),
            refusal("Could not open the wallet popover."));
  EXPECT_FALSE(broker->lock_state()->popover_opening);
  market_window()->fail(WindowOperation::attach_web_view, false);

  auto opened = request_and_settle("eth_accounts");
  ASSERT_NE(popover(), nullptr);
  register_wallet_page();
  // The failed requests took no ids, so the registered page holds one pending request.
  EXPECT_EQ(pending_count(), 1u);
}

// A popover that could not be hidden exists: the next request opens no second one and waits for
// its wallet page.
TEST_F(Popover, AHideFailureCancelsTheRequestThatCreatedThePopover) {
  market_window()->fail_in_new_web_views(WebViewOperation::hide);
  // The popover was attached but hide failed: the creating request is cancelled, the view remains
  // and popover_opening stays set.
  EXPECT_EQ(request_and_settle("eth_accounts").error(), cancel_error());
  ASSERT_NE(popover(), nullptr);
  EXPECT_TRUE(broker->lock_state()->popover_opening);

  auto waiting = request_and_settle("eth_accounts");
  EXPECT_FALSE(waiting.answered());
  EXPECT_EQ(market_window()->web_views().size(), 2u);
  auto channel = register_wallet_page();
  // The cancelled first request took no id, so the waiting one is id 1.
  EXPECT_EQ(channel.messages(), std::vector{message(1, 0, "eth_accounts")});
}

}  // namespace
}  // namespace kivo::wallet::testing
