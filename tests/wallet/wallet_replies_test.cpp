// The wallet page's side of the broker: registration, answers, finished reports and cancel-all.
#include "wallet/cancel_all.hpp"
#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

// A single 40-digit address, used as the answer for eth_accounts.
const Json accounts = Json::array({"0x" + std::string(40, 'a')});

using Replies = RegisteredWalletTest;

TEST_F(Replies, TheAnswerIsChosenByFailureThenResult) {
  struct Case {
    Json result;
    Json failure;
    bool resolves;
    Json expected;
  };
  // A non-null failure wins over any result and is reduced to code and message, whether it is
  // given as an object with extra keys or as a [code, message] array. When both are null, the
  // request resolves to null.
  const Case cases[] = {
      {accounts, nullptr, true, accounts},
      {nullptr, nullptr, true, nullptr},
      {accounts,
       {{"message", "Log in to your wallet first."}, {"code", 4100}, {"x", 1}},
       false,
       {{"code", 4100}, {"message", "Log in to your wallet first."}}},
      {nullptr,
       Json::array({4001, "User rejected."}),
       false,
       {{"code", 4001}, {"message", "User rejected."}}},
  };
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    // Each case after the first opens a new request, which takes the next id in epoch 0.
    auto waiting = id == 1 ? first : request_and_settle("eth_accounts");
    EXPECT_EQ(answer_request(id, 0, c.result, c.failure).value(), nullptr);
    if (c.resolves)
      EXPECT_EQ(waiting.value(), c.expected) << id;
    else
      EXPECT_EQ(waiting.error(), c.expected) << id;
    ++id;
  }
}

TEST_F(Replies, AnEndedWalletPageProcessCancelsWhatItHeldAndTheReloadedPageServesTheNextRequest) {
  broker->lock_state()->popover_visible = true;
  ASSERT_TRUE(popover()->show());
  const auto sent_before = channel.messages().size();

  // Ending the process cancels request 1, empties the pending and in-flight state, drops the
  // channel, hides the popover and loads wallet_page_url again.
  popover()->end_page_process();
  app.run_until_idle();
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(in_flight_count(), 0u);
  {
    auto state = broker->lock_state();
    EXPECT_EQ(state->wallet_channel, nullptr);
    EXPECT_FALSE(state->popover_visible);
  }
  EXPECT_FALSE(popover()->visible());
  ASSERT_FALSE(popover()->navigation_requests().empty());
  EXPECT_EQ(popover()->navigation_requests().back().href(), wallet_page_url);

  // A later request waits for the reloaded page instead of going to the lost one.
  auto later = request_and_settle("eth_accounts");
  EXPECT_FALSE(later.answered());
  EXPECT_EQ(channel.messages().size(), sent_before);
  auto reloaded = register_wallet_page();
  app.run_until_idle();
  // The epoch is read back rather than taken as 0, since the message must carry whatever the
  // broker holds now.
  const auto epoch = broker->epoch.load();
  ASSERT_EQ(reloaded.messages().size(), 1u);
  // The waiting request takes id 2, so ids keep counting past the lost page.
  EXPECT_EQ(reloaded.messages()[0], wallet_message(2, epoch, "eth_accounts"));
  EXPECT_EQ(answer_request(2, epoch, accounts).value(), nullptr);
  EXPECT_EQ(later.value(), accounts);
}

TEST_F(Replies, AWalletPageWhoseProcessKeepsEndingIsReloadedAFewTimesAMinute) {
  using namespace std::chrono_literals;
  const auto reloads_before = popover()->navigation_requests().size();
  for (int end = 0; end < 4; ++end) {
    popover()->end_page_process();
    app.run_until_idle();
  }
  // Four ends at once give three reloads, and the fourth waits until a minute has passed.
  EXPECT_EQ(popover()->navigation_requests().size(), reloads_before + 3);
  app.advance_by(1min);
  EXPECT_EQ(popover()->navigation_requests().size(), reloads_before + 4);
}

TEST_F(Replies, AnAbsentResultIsNull) {
  // With no result key, request 1 resolves to null.
  EXPECT_EQ(wallet_call("wallet_result", {{"id", 1}, {"epoch", 0}}).value(), nullptr);
  EXPECT_EQ(first.value(), nullptr);
}

TEST_F(Replies, AnAnswerOfAnotherEpochCancelsTheRequest) {
  // Epoch 1 is not the request's epoch 0, so the answer cancels the request instead of resolving
  // it.
  EXPECT_EQ(answer_request(1, 1, accounts).value(), nullptr);
  EXPECT_EQ(first.error(), cancel_error());

  // The epoch moved on, the drain has not run yet: the answer is cancelled as the drain would.
  auto second = request_and_settle("eth_accounts");
  broker->epoch.fetch_add(1);
  EXPECT_EQ(answer_request(2, 0, accounts).value(), nullptr);
  EXPECT_EQ(second.error(), cancel_error());
  EXPECT_EQ(pending_count(), 0u);
}

TEST_F(Replies, AnIdWithoutAWaitingRequestIsIgnored) {
  EXPECT_EQ(answer_request(1, 0, accounts).value(), nullptr);
  EXPECT_EQ(first.value(), accounts);
  // Request 1 is already answered, so repeats for it and for unknown ids resolve nothing.
  // wallet_finished uses 98 in place of 1 so that id 1 stays in flight.
  for (std::uint64_t id : {1, 0, 99}) {
    EXPECT_EQ(answer_request(id, 0, "again").value(), nullptr);
    EXPECT_EQ(wallet_call("wallet_finished", {{"id", id == 1 ? 98 : id}}).value(), nullptr);
  }
  EXPECT_EQ(in_flight_count(), 1u);
  EXPECT_EQ(wallet_call("wallet_finished", {{"id", 1}}).value(), nullptr);
  EXPECT_EQ(in_flight_count(), 0u);
}

TEST_F(Replies, ANewWalletPageReplacesTheChannelAndReleasesIdsOfTheOldOne) {
  // The page reloads: its old channel dies with it, and it registers a fresh one.
  ASSERT_TRUE(popover()->load(wallet_page_url));
  auto reloaded = register_wallet_page();
  EXPECT_EQ(in_flight_count(), 0u);
  // Request 1 still waits for its answer; it is the page's to give or to let expire.
  EXPECT_EQ(pending_count(), 1u);
  EXPECT_EQ(broker->epoch.load(), 0u);

  auto second = request_and_settle("eth_chainId");
  auto third = request_and_settle("eth_accounts");
  wallet_call("wallet_cancel");
  // The old channel saw only request 1. eth_chainId is answered locally and takes no id, so the
  // third request takes id 2 on the new channel, followed by the cancel in epoch 1.
  EXPECT_EQ(channel.messages(), std::vector{wallet_message(1, 0, "eth_accounts")});
  EXPECT_EQ(reloaded.messages(),
            (std::vector{wallet_message(2, 0, "eth_accounts"), cancel_message(1)}));
}

TEST(CancelAll, WithoutAWalletPageStillRaisesTheEpoch) {
  Broker broker;
  // Each cancel-all raises the epoch by one, even with no channel registered.
  cancel_pending_wallet_requests(broker);
  cancel_pending_wallet_requests(broker);
  EXPECT_EQ(broker.epoch.load(), 2u);
}

TEST_F(Replies, ACancelAllWithNothingPendingSendsTheCancelMessage) {
  // Request 1 is answered, so nothing is pending, but id 1 stays in flight.
  answer_request(1, 0, accounts);
  cancel_pending_wallet_requests(*broker);
  EXPECT_EQ(channel.messages(),
            (std::vector{wallet_message(1, 0, "eth_accounts"), cancel_message(1)}));
  // The compact text keeps the key order id, epoch, method, params.
  EXPECT_EQ(channel.texts().back(), R"({"id":0,"epoch":1,"method":"cancel","params":[]})");
  // A cancel-all does not release ids in flight.
  EXPECT_EQ(in_flight_count(), 1u);
}

// Every wallet-page command from a caller other than the local wallet page changes nothing.
TEST_F(Replies, OnlyTheLocalWalletPageMayAnswer) {
  auto updater = app.open_page("updater", "kivo://localhost/updater.html");
  struct Caller {
    std::shared_ptr<TestWebView> view;
    const char* page;
  };
  // The market and updater pages by label, then the popover on addresses that differ from
  // wallet_page_url in path, host, scheme or letter case.
  const Caller callers[] = {
      {market, nullptr},
      {updater, nullptr},
      {popover(), "kivo://localhost/other.html"},
      {popover(), "kivo://127.0.0.1/wallet.html"},
      {popover(), "ftp://localhost/wallet.html"},
      {popover(), "kivo://localhost/Wallet.html"},
  };
  const std::pair<const char*, Json> commands[] = {
      {"wallet_ready", {{"channel", nullptr}}},
      {"wallet_result", {{"id", 1}, {"epoch", 0}, {"result", "forged"}}},
      {"wallet_finished", {{"id", 1}}},
      {"wallet_cancel", Json::object()},
  };
  for (const Caller& caller : callers) {
    if (caller.page)
      caller.view->set_page_url(caller.page);
    for (const auto& [command, arguments] : commands) {
      // A channel belongs to the page that created it.
      Json args = arguments;
      // Each wallet_ready offers a channel that the caller itself created.
      if (args.contains("channel"))
        args["channel"] = caller.view->create_channel().reference();
      auto answer = app.call(*caller.view, command, args);
      EXPECT_EQ(answer.error(), refusal("Only the local wallet may use this command."))
          << command << " from " << caller.view->label() << " "
          << caller.view->current_url()->href();
    }
  }
  popover()->set_page_url(wallet_page_url);
  // On the right address that cannot be read, every command except wallet_ready is cancelled
  // instead of refused.
  popover()->fail(shell::testing::WebViewOperation::current_url);
  for (const auto& [command, arguments] : commands) {
    if (std::string_view(command) == "wallet_ready")
      continue;
    EXPECT_EQ(wallet_call(command, arguments).error(), cancel_error()) << command;
  }
  // None of the commands changed the broker: request 1 still waits, id 1 stays in flight, the
  // epoch is 0 and the channel holds only its first message.
  EXPECT_FALSE(first.answered());
  EXPECT_EQ(pending_count(), 1u);
  EXPECT_EQ(in_flight_count(), 1u);
  EXPECT_EQ(broker->epoch.load(), 0u);
  EXPECT_EQ(channel.messages().size(), 1u);
}

}  // namespace
}  // namespace kivo::wallet::testing
