// The wallet page's commands about the popover, the window and the market page.
#include <kivo/build_settings.hpp>

#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

using shell::testing::WebViewOperation;
using shell::testing::WindowOperation;

// Builds the script sent to the market page for one desktop event. The optional call does nothing
// in a page that has no handler defined.
std::string desktop_event(std::string_view event_json) {
  return "window.__kivoDesktopEvent?.(" + std::string(event_json) + ")";
}

// A registered wallet page: the first request opened the popover, which the page now answers.
class PopoverCommands : public WalletTest {
 protected:
  // A market request runs first and opens the popover, then the wallet page registers and answers
  // it. Focus goes to the market view last, so every test starts with the market page focused.
  void SetUp() override {
    request_and_settle("eth_accounts");
    channel = register_wallet_page();
    market->focus();
  }

  // Returns the scripts run in the market page, in the order they were sent.
  std::vector<std::string> market_scripts() { return market->scripts(); }

  // The update banner under the market page, with an update to offer; null if it could not be made.
  auto show_update_banner() {
    // The banner is attached at y 600, below the 800x600 client area. Later layouts move it to y
    // 524 (600 - 76) and shrink the market view to 524 high.
    shell::WebViewSpec spec;
    spec.label = "updater";
    spec.url = shell::testing::test_url("kivo://localhost/updater.html");
    const bool attached =
        market_window()->attach_web_view(std::move(spec), {0, 600, 800, 76}).has_value();
    app.run_until_idle();
    // The update offer is set only after the attach settles. The function returns null when the
    // attach failed, so callers can ASSERT_NE before using the view.
    updates->lock_state()->pending_update = updates::UpdateOffer{"1.2.3", {}, {}, {}};
    return attached ? app.web_view("updater") : nullptr;
  }

  // Built from null and replaced in SetUp by the registered channel.
  ChannelProbe channel{nullptr};
};

// Showing the popover sets the broker flag, shows and focuses the popover, and sends exactly one
// visibilityChanged false event to the market page.
TEST_F(PopoverCommands, ShowingThePopoverHidesTheMarketPageFromItself) {
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", true}}).value(), nullptr);
  EXPECT_TRUE(broker->lock_state()->popover_visible);
  EXPECT_TRUE(popover()->visible());
  EXPECT_TRUE(popover()->focused());
  EXPECT_EQ(market_scripts(),
            std::vector{desktop_event(R"({"name":"visibilityChanged","value":false})")});
  // Laid out: the market web view has the whole client area.
  EXPECT_EQ(market->rect(), (shell::PhysicalRect{0, 0, 800, 600}));
}

// covered follows the popover only when a hide succeeds. A failed hide rejects with the cancel
// error and leaves the market covered. A failed set_covered still lets the show succeed.
TEST_F(PopoverCommands, TheMarketViewIsCoveredWhileThePopoverShows) {
  wallet_call("wallet_visible", {{"visible", true}});
  EXPECT_TRUE(market->covered());
  wallet_call("wallet_visible", {{"visible", false}});
  EXPECT_FALSE(market->covered());

  // A popover that could not be hidden may still be on top.
  wallet_call("wallet_visible", {{"visible", true}});
  // Each injected failure is switched off again with fail(op, false) before the next step relies
  // on that operation.
  popover()->fail(WebViewOperation::hide);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", false}}).error(), cancel_error());
  EXPECT_TRUE(market->covered());
  popover()->fail(WebViewOperation::hide, false);
  wallet_call("wallet_visible", {{"visible", false}});
  EXPECT_FALSE(market->covered());

  // A market view that cannot be covered does not keep the wallet dialog from showing.
  market->fail(WebViewOperation::set_covered);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", true}}).value(), nullptr);
  EXPECT_TRUE(popover()->visible());
}

// While the popover shows, the banner is hidden and the market view gets the full 600 rows. Hiding
// the popover restores the 524/76 split.
TEST_F(PopoverCommands, TheUpdateBannerGivesWayToThePopover) {
  auto banner = show_update_banner();
  ASSERT_NE(banner, nullptr);

  wallet_call("wallet_visible", {{"visible", true}});
  EXPECT_FALSE(banner->visible());
  EXPECT_EQ(market->rect(), (shell::PhysicalRect{0, 0, 800, 600}));
  wallet_call("wallet_visible", {{"visible", false}});
  EXPECT_TRUE(banner->visible());
  EXPECT_EQ(market->rect(), (shell::PhysicalRect{0, 0, 800, 524}));
  EXPECT_EQ(banner->rect(), (shell::PhysicalRect{0, 524, 800, 76}));
}

// Hiding undoes protection, returns focus to the market view and tells the page it is visible
// again.
TEST_F(PopoverCommands, HidingThePopoverGivesTheMarketPageBackItsFocusAndCaptures) {
  wallet_call("wallet_visible", {{"visible", true}});
  EXPECT_EQ(wallet_call("wallet_protection", {{"protected", true}}).value(), nullptr);
  EXPECT_TRUE(market_window()->capture_excluded());
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", false}}).value(), nullptr);
  EXPECT_FALSE(broker->lock_state()->popover_visible);
  EXPECT_FALSE(popover()->visible());
  EXPECT_FALSE(market_window()->capture_excluded());
  EXPECT_TRUE(market->focused());
  EXPECT_EQ(market_scripts().back(), desktop_event(R"({"name":"visibilityChanged","value":true})"));

  // Without the focus the market page is not seen.
  market_window()->set_focused(false);
  wallet_call("wallet_visible", {{"visible", false}});
  market_window()->set_focused(true);
  market_window()->fail(WindowOperation::is_focused);
  wallet_call("wallet_visible", {{"visible", false}});
  const auto scripts = market_scripts();
  EXPECT_EQ(scripts[scripts.size() - 2],
            desktop_event(R"({"name":"visibilityChanged","value":false})"));
  EXPECT_EQ(scripts.back(), desktop_event(R"({"name":"visibilityChanged","value":false})"));
}

// The end of the wallet page process triggers the same teardown as a hide. The flag, popover,
// capture exclusion, focus, cover and banner are all restored, and the event follows window focus.
TEST_F(PopoverCommands, AWalletPageThatEndsWhileShownIsHiddenAsThePageWouldHideIt) {
  auto banner = show_update_banner();
  ASSERT_NE(banner, nullptr);

  // Seen by the user, and not: the market page is told which, as when the page hides the popover.
  for (const bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    market_window()->set_focused(focused);
    wallet_call("wallet_visible", {{"visible", true}});
    wallet_call("wallet_protection", {{"protected", true}});
    ASSERT_TRUE(market_window()->capture_excluded());
    ASSERT_FALSE(banner->visible());

    popover()->end_page_process();
    app.run_until_idle();
    EXPECT_FALSE(broker->lock_state()->popover_visible);
    EXPECT_FALSE(popover()->visible());
    EXPECT_FALSE(market_window()->capture_excluded());
    EXPECT_TRUE(market->focused());
    EXPECT_FALSE(market->covered());
    EXPECT_TRUE(banner->visible());
    EXPECT_EQ(market_scripts().back(),
              desktop_event(focused ? R"({"name":"visibilityChanged","value":true})"
                                    : R"({"name":"visibilityChanged","value":false})"));
  }
}

// A failed show, focus, hide or capture change rejects with the cancel error. By then the broker
// flag has already changed, and a failed show has already sent its one event.
TEST_F(PopoverCommands, AFailedShowIsCancelledAfterTheStateAndTheEventTookEffect) {
  popover()->fail(WebViewOperation::show);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", true}}).error(), cancel_error());
  EXPECT_TRUE(broker->lock_state()->popover_visible);
  EXPECT_EQ(market_scripts().size(), 1u);
  popover()->fail(WebViewOperation::show, false);

  popover()->fail(WebViewOperation::focus);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", true}}).error(), cancel_error());
  popover()->fail(WebViewOperation::focus, false);

  popover()->fail(WebViewOperation::hide);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", false}}).error(), cancel_error());
  EXPECT_FALSE(broker->lock_state()->popover_visible);
  popover()->fail(WebViewOperation::hide, false);

  // With capture exclusion failing, a hide rejects because it clears exclusion, and protection
  // rejects too.
  market_window()->fail(WindowOperation::set_capture_excluded);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", false}}).error(), cancel_error());
  EXPECT_EQ(wallet_call("wallet_protection", {{"protected", true}}).error(), cancel_error());
  market_window()->fail(WindowOperation::set_capture_excluded, false);

  // A market page that cannot take the focus back does not matter.
  market->fail(WebViewOperation::focus);
  EXPECT_EQ(wallet_call("wallet_visible", {{"visible", false}}).value(), nullptr);
}

TEST_F(PopoverCommands, ProtectionSwitchesTheWholeWindow) {
  EXPECT_EQ(wallet_call("wallet_protection", {{"protected", true}}).value(), nullptr);
  EXPECT_TRUE(market_window()->capture_excluded());
  EXPECT_EQ(wallet_call("wallet_protection", {{"protected", false}}).value(), nullptr);
  EXPECT_FALSE(market_window()->capture_excluded());
}

// The page sends these pairs back to back when one dialog ends and the next begins, or when a pane
// with a secret replaces another: the last one sent must be the one that holds.
TEST_F(PopoverCommands, CommandsSentBackToBackTakeEffectInTheOrderSent) {
  // Four commands are queued with invoke before a single run_until_idle, so their tasks overlap.
  // Round 0 has last=true and sends false, false, true, true, so it must end shown and protected;
  // odd rounds end hidden and unprotected.
  for (int round = 0; round < 400; ++round) {
    const bool last = round % 2 == 0;
    std::vector<AnswerProbe> answers;
    answers.push_back(app.invoke(*popover(), "wallet_visible", {{"visible", !last}}));
    answers.push_back(app.invoke(*popover(), "wallet_protection", {{"protected", !last}}));
    answers.push_back(app.invoke(*popover(), "wallet_visible", {{"visible", last}}));
    answers.push_back(app.invoke(*popover(), "wallet_protection", {{"protected", last}}));
    app.run_until_idle();
    for (const auto& answer : answers)
      ASSERT_EQ(answer.value(), nullptr);
    ASSERT_EQ(popover()->visible(), last) << "round " << round;
    ASSERT_EQ(broker->lock_state()->popover_visible, last) << "round " << round;
    ASSERT_EQ(market_window()->capture_excluded(), last) << "round " << round;
  }
}

// Each section name maps to a fixed path on the market host.
TEST_F(PopoverCommands, VisitNavigatesTheMarketWebViewToASection) {
  const std::string origin = "https://" + std::string(build_settings::market_host);
  const std::pair<const char*, std::string> sections[] = {
      {"rules", origin + "/market/profile?tab=rules"},
      {"profile", origin + "/market/profile?tab=profile"},
      {"quests", origin + "/market/quests"},
      {"inventory", origin + "/market/inventory"},
  };
  for (const auto& [section, target] : sections) {
    EXPECT_EQ(wallet_call("wallet_visit", {{"section", section}}).value(), nullptr);
    EXPECT_EQ(market->navigation_requests().back().href(), target);
    EXPECT_EQ(market->current_url()->href(), target);
  }
  // Section matching is exact: a different case, a trailing space, an empty string and an unknown
  // name are all refused.
  for (const char* unknown : {"Rules", "rules ", "", "settings"}) {
    EXPECT_EQ(wallet_call("wallet_visit", {{"section", unknown}}).error(),
              refusal("Unknown profile section."));
  }
  // A failed navigate rejects with the cancel error and records no request, so only the four
  // earlier visits remain.
  market->fail(WebViewOperation::navigate);
  EXPECT_EQ(wallet_call("wallet_visit", {{"section", "quests"}}).error(), cancel_error());
  EXPECT_EQ(market->navigation_requests().size(), 4u);
}

// Context reports the broker epoch, which wallet_cancel moves from 0 to 1. It also reports whether
// the market page is active.
TEST_F(PopoverCommands, ContextTellsWhetherTheMarketPageIsActive) {
  auto context = [&] { return wallet_call("wallet_context").value(); };
  EXPECT_EQ(context().dump(), R"({"active":true,"epoch":0})");
  wallet_call("wallet_cancel");
  EXPECT_EQ(context().dump(), R"({"active":true,"epoch":1})");

  // The page counts as inactive when the window is minimized or unfocused, when either query
  // fails, when the page is off the market paths, or when an update is installing.
  market_window()->set_minimized(true);
  EXPECT_EQ(context()["active"], false);
  market_window()->set_minimized(false);
  market_window()->fail(WindowOperation::is_minimized);
  EXPECT_EQ(context()["active"], false);
  market_window()->fail(WindowOperation::is_minimized, false);

  market_window()->set_focused(false);
  EXPECT_EQ(context()["active"], false);
  market_window()->set_focused(true);
  market_window()->fail(WindowOperation::is_focused);
  EXPECT_EQ(context()["active"], false);
  market_window()->fail(WindowOperation::is_focused, false);

  market->set_page_url(market_page("/elsewhere"));
  EXPECT_EQ(context()["active"], false);
  market->set_page_url(market_page("/market/quests"));
  EXPECT_EQ(context()["active"], true);

  broker->lock_state()->update_installing = true;
  EXPECT_EQ(context().dump(), R"({"active":false,"epoch":1})");
}

// accountsChanged carries the address in its original case only when an address is given and
// connected is true. Every other combination sends an empty list.
TEST_F(PopoverCommands, SessionReportsTheConnectedAccount) {
  const std::string mixed_case = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";
  struct Case {
    Json address;
    bool connected;
    const char* event;
  };
  const Case cases[] = {
      {mixed_case, true,
       R"({"name":"accountsChanged","value":["0xAbCdEf0123456789abcdef0123456789ABCDEF01"]})"},
      {nullptr, true, R"({"name":"accountsChanged","value":[]})"},
      {mixed_case, false, R"({"name":"accountsChanged","value":[]})"},
      {nullptr, false, R"({"name":"accountsChanged","value":[]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        wallet_call("wallet_session", {{"address", c.address}, {"connected", c.connected}}).value(),
        nullptr);
    EXPECT_EQ(market_scripts().back(), desktop_event(c.event));
  }
  const auto sent = market_scripts().size();
  // Refused addresses have 39 or 41 hex digits, an uppercase 0X prefix, or 40 characters ending in
  // a non-hex g. None of them sends a script.
  for (const std::string& bad : {"0x" + std::string(39, 'a'), "0x" + std::string(41, 'a'),
                                 "0X" + std::string(40, 'a'), "0x" + std::string(39, 'a') + "g"}) {
    EXPECT_EQ(wallet_call("wallet_session", {{"address", bad}, {"connected", true}}).error(),
              refusal("Invalid address."));
  }
  EXPECT_EQ(market_scripts().size(), sent);
}

// The caller is checked by page URL. Both the market view and a popover moved off the exact wallet
// page URL are refused, and none of the commands has any effect.
TEST_F(PopoverCommands, PopoverCommandsRefuseOtherCallers) {
  const std::pair<const char*, Json> commands[] = {
      {"wallet_visible", {{"visible", true}}},
      {"wallet_protection", {{"protected", true}}},
      {"wallet_visit", {{"section", "rules"}}},
      {"wallet_context", Json::object()},
      {"wallet_session", {{"address", nullptr}, {"connected", true}}},
  };
  popover()->set_page_url("kivo://localhost/wallet.html/");
  for (const auto& [command, arguments] : commands) {
    EXPECT_EQ(app.call(*market, command, arguments).error(),
              refusal("Only the local wallet may use this command."))
        << command;
    EXPECT_EQ(wallet_call(command, arguments).error(),
              refusal("Only the local wallet may use this command."))
        << command;
  }
  EXPECT_FALSE(broker->lock_state()->popover_visible);
  EXPECT_FALSE(market_window()->capture_excluded());
  EXPECT_TRUE(market->navigation_requests().empty());
  EXPECT_TRUE(market_scripts().empty());
}

// The popover blocks loads of other app pages and of the market page, so its URL stays the wallet
// page.
TEST_F(PopoverCommands, ThePopoverStaysOnTheWalletPage) {
  EXPECT_FALSE(popover()->load("kivo://localhost/updater.html"));
  EXPECT_FALSE(popover()->load(market_page()));
  EXPECT_EQ(popover()->current_url()->href(), wallet_page_url);
}

// Without a market web view, session succeeds and does nothing, context is inactive at epoch 0,
// and visit rejects with the cancel error.
TEST(DesktopEvents, WithoutAMarketWebViewNothingHappens) {
  auto broker = std::make_shared<Broker>();
  TestApp app(wallet_app_spec(broker, std::make_shared<updates::Updates>()));
  auto wallet = app.open_page("wallet", wallet_page_url);
  auto session = app.call(*wallet, "wallet_session", {{"address", nullptr}, {"connected", true}});
  EXPECT_EQ(session.value(), nullptr);
  EXPECT_EQ(app.call(*wallet, "wallet_context").value().dump(), R"({"active":false,"epoch":0})");
  EXPECT_EQ(app.call(*wallet, "wallet_visit", {{"section", "rules"}}).error(), cancel_error());
}

}  // namespace
}  // namespace kivo::wallet::testing
