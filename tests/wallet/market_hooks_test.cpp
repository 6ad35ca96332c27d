// The market web view's navigation and page-load hooks end every pending wallet request.
#include "main/market_window.hpp"
#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

// The fixture builds an app whose setup creates the market window, then runs until idle. This lets
// the initial navigation and page-load hooks fire before any test reads the market view.
class MarketHooks : public ::testing::Test {
 protected:
  MarketHooks() : app(spec()) {
    EXPECT_TRUE(app.start());
    app.run_until_idle();
    market = app.web_view("market");
  }

  // The spec shares the fixture's broker so tests can read the epoch and pending requests the
  // hooks change. The broker is declared before app, so it already exists when app's initializer
  // calls this.
  shell::AppSpec spec() {
    shell::AppSpec spec = wallet_app_spec(broker, std::make_shared<updates::Updates>());
    spec.setup = [](shell::App& a) { return setup_market_window(a, "kivo.stall", ""); };
    return spec;
  }

  // A registered wallet page with one forwarded request waiting for its answer.
  AnswerProbe pending_request() {
    // A market request stays pending until a wallet page registers. The popover channel is created
    // and registered only on the first call, and later calls reuse it.
    auto answer = app.call(*market, "wallet_request",
                           {{"method", "eth_accounts"}, {"params", Json::array()}});
    if (!channel) {
      auto popover = app.web_view("wallet");
      channel = popover->create_channel();
      EXPECT_EQ(app.call(*popover, "wallet_ready", {{"channel", channel->reference()}}).value(),
                nullptr);
    }
    EXPECT_FALSE(answer.answered());
    return answer;
  }

  std::shared_ptr<Broker> broker = std::make_shared<Broker>();
  TestApp app;
  std::shared_ptr<TestWebView> market;
  std::optional<ChannelProbe> channel;
};

// The epoch counts cancel-alls: the startup navigation and the load it began bump it once each, so
// it reads 2.
TEST_F(MarketHooks, TheFirstLoadOfTheMarketPageRunsTheCancelAllWithNothingPending) {
  EXPECT_EQ(market->current_url()->href(), market_page());
  // Once for the navigation, once for the load it started.
  EXPECT_EQ(broker->epoch.load(), 2u);
}

// A blocked load still cancels, and the cancel message carries epoch 3, one past the two startup
// cancels. An allowed navigation cancels too and leaves no pending request.
TEST_F(MarketHooks, EveryNavigationCancelsWhetherOrNotItProceeds) {
  auto first = pending_request();
  EXPECT_FALSE(market->load("https://example.com/elsewhere"));
  app.run_until_idle();
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(channel->messages().back(), cancel_message(3));

  auto second = pending_request();
  EXPECT_TRUE(market->load(market_page("/market/quests")));
  app.run_until_idle();
  EXPECT_EQ(second.error(), cancel_error());
  EXPECT_EQ(broker->lock_state()->pending_requests.size(), 0u);
}

// Only the started event cancels and advances the epoch by one; a finished event leaves both the
// request and the epoch untouched.
TEST_F(MarketHooks, AStartedLoadCancelsAndAFinishedOneDoesNot) {
  auto first = pending_request();
  const auto epoch = broker->epoch.load();
  market->spec().on_page_load(*market, shell::PageLoadEvent::finished);
  app.run_until_idle();
  EXPECT_FALSE(first.answered());
  EXPECT_EQ(broker->epoch.load(), epoch);
  market->spec().on_page_load(*market, shell::PageLoadEvent::started);
  app.run_until_idle();
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(broker->epoch.load(), epoch + 1);
}

// The visit navigates the market view to the profile rules tab, and that navigation is what
// rejects the waiting request.
TEST_F(MarketHooks, VisitingAProfileSectionCancelsThePendingRequests) {
  auto first = pending_request();
  auto visit = app.call(*app.web_view("wallet"), "wallet_visit", {{"section", "rules"}});
  EXPECT_EQ(visit.value(), nullptr);
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(market->current_url()->href(), market_page("/market/profile?tab=rules"));
}

}  // namespace
}  // namespace kivo::wallet::testing
