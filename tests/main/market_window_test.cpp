// The set-up hook, the market web view's hooks and the second-start callback on the in-process
// backend.
#include <gtest/gtest.h>

#include "kivo/build_settings.hpp"
#include "main/focus_market_window.hpp"
#include "main/market_window.hpp"
#include "policy/wallet_page.hpp"
#include "shell/testing/test_app.hpp"
#include "wallet/broker.hpp"

namespace kivo {
namespace {

using shell::testing::TestApp;

// The expected URLs are built on build_settings::market_host, so they follow the build's market
// host. Every case appends a path to this https origin.
const std::string market = "https://" + std::string(build_settings::market_host);

// Registers the wallet::Broker state, which MarketPageEnded looks up. The setup hook opens the
// market window titled "kivo.stall" with one initialization script, which the first test expects
// to find unchanged in the view's spec.
shell::AppSpec spec_with_setup() {
  shell::AppSpec spec;
  spec.identifier = "com.kivostall.desktop";
  spec.states.add(std::make_shared<wallet::Broker>());
  spec.setup = [](shell::App& app) {
    return setup_market_window(app, "kivo.stall", "window.__bridge = 1;");
  };
  return spec;
}

// Turns the recorded URLs into their href text, so a failing comparison prints plain strings.
std::vector<std::string> hrefs(const std::vector<Url>& urls) {
  std::vector<std::string> texts;
  for (const auto& url : urls)
    texts.push_back(url.href());
  return texts;
}

TEST(SetupMarketWindow, OpensTheMarketWindowWithOneWebViewOnTheMarketPage) {
  TestApp app(spec_with_setup());
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto window = app.window("market");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->spec().title, "kivo.stall");
  EXPECT_EQ(window->spec().inner_size, (shell::LogicalSize{1440, 900}));
  EXPECT_EQ(window->spec().min_inner_size, (shell::LogicalSize{800, 600}));
  ASSERT_EQ(window->web_views().size(), 1u);
  auto view = app.web_view("market");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->spec().url.href(), market + "/market");
  EXPECT_EQ(view->spec().initialization_scripts, std::vector<std::string>{"window.__bridge = 1;"});
  EXPECT_FALSE(view->spec().transparent);
  EXPECT_FALSE(view->spec().auto_resize);
  // With auto_resize off, the view still covers the window's whole inner size, so its first
  // placement comes from the setup itself.
  EXPECT_EQ(view->rect(),
            (shell::PhysicalRect{0, 0, window->inner_size()->width, window->inner_size()->height}));
  EXPECT_EQ(view->current_url()->href(), market + "/market");
}

TEST(SetupMarketWindow, FailsWhenTheWindowCannotBeCreated) {
  TestApp app(spec_with_setup());
  app.fail(shell::testing::AppOperation::create_window);
  EXPECT_FALSE(app.start());
  EXPECT_FALSE(app.window("market"));
}

// Each case gives whether the load proceeds and whether the URL goes to the external opener. Only
// the market's own pages stay in the view. http, mailto and URLs carrying a user name or password
// go nowhere.
TEST(MarketNavigation, KeepsTheViewOnMarketPagesAndSendsSafeHttpsLinksToTheBrowser) {
  struct Case {
    std::string url;
    bool proceeds;
    bool opened;
  };
  const std::vector<Case> cases = {
      {market + "/market/inventory?tab=1", true, false},
      {market + "/kivostall2/packs/pack-01", true, false},
      {"https://127.0.0.15/elsewhere", false, true},
      {market + "/market/", false, true},  // refused by the allow-list, yet an https URL
      {"http://127.0.0.15/plain", false, false},
      {"mailto:someone@example.org", false, false},
      {"https://user@127.0.0.15/", false, false},
      {"https://:secret@127.0.0.15/", false, false},
  };
  TestApp app(spec_with_setup());
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto view = app.web_view("market");
  // The list accumulates across cases, so each check covers the opener's whole history. That
  // proves a refused case added nothing.
  std::vector<std::string> expected_opened;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.url);
    EXPECT_EQ(view->load(item.url), item.proceeds);
    app.run_until_idle();
    if (item.opened)
      expected_opened.push_back(parse_url(item.url)->href());
    EXPECT_EQ(hrefs(app.test_opener().opened()), expected_opened);
  }
}

TEST(MarketPageEnded, CancelsPendingRequestsAndLoadsTheShownPageAgainAFewTimesAMinute) {
  using namespace std::chrono_literals;
  TestApp app(spec_with_setup());
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto view = app.web_view("market");
  auto& broker = app.state<wallet::Broker>();
  view->set_page_url(market + "/market/inventory?tab=2");
  // Four page-process ends in a row. Each must raise the broker epoch at once, before the loop
  // runs, which cancels the waiting wallet requests.
  for (int end = 0; end < 4; ++end) {
    const std::uint64_t epoch = broker.epoch.load();
    view->end_page_process();
    EXPECT_GT(broker.epoch.load(), epoch);
    app.run_until_idle();
  }
  const std::string shown = market + "/market/inventory?tab=2";
  // Only three reloads of the page last shown are issued in the first minute.
  EXPECT_EQ(hrefs(view->navigation_requests()), (std::vector<std::string>(3, shown)));
  // The fourth waits until the first is a minute old.
  app.advance_by(59s);
  EXPECT_EQ(view->navigation_requests().size(), 3u);
  app.advance_by(1s);
  EXPECT_EQ(hrefs(view->navigation_requests()), (std::vector<std::string>(4, shown)));
  // A page that was no market page gives way to the market's start page.
  app.advance_by(1min);
  view->set_page_url("about:blank");
  view->end_page_process();
  app.advance_by(1min);
  EXPECT_EQ(hrefs(view->navigation_requests()).back(), market + "/market");
}

// Every new-window request is refused, so the window keeps its single web view. The https ones,
// including the market's own page, are handed to the browser, while the http one is dropped.
TEST(MarketNewWindow, IsAlwaysRefusedAndOnlySafeHttpsOpensInTheBrowser) {
  TestApp app(spec_with_setup());
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto view = app.web_view("market");
  EXPECT_EQ(view->request_new_window("https://127.0.0.15/popup"), shell::NewWindowAnswer::refuse);
  EXPECT_EQ(view->request_new_window("http://127.0.0.15/popup"), shell::NewWindowAnswer::refuse);
  EXPECT_EQ(view->request_new_window(market + "/market"), shell::NewWindowAnswer::refuse);
  EXPECT_EQ(hrefs(app.test_opener().opened()),
            (std::vector<std::string>{"https://127.0.0.15/popup", market + "/market"}));
  EXPECT_EQ(app.window("market")->web_views().size(), 1u);
}

// 200 requests in one burst open only the first four tabs. The refused external link shows that
// links draw on the same budget.
TEST(MarketNewWindow, APageOpeningTabsInALoopGetsAFewEachAddressOnceAndNoOverlongOne) {
  using namespace std::chrono_literals;
  TestApp app(spec_with_setup());
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto view = app.web_view("market");
  const auto opened = [&] { return app.test_opener().opened().size(); };
  for (int tab = 0; tab < 200; ++tab)
    view->request_new_window("https://127.0.0.15/tab-" + std::to_string(tab));
  EXPECT_EQ(hrefs(app.test_opener().opened()),
            (std::vector<std::string>{"https://127.0.0.15/tab-0", "https://127.0.0.15/tab-1",
                                      "https://127.0.0.15/tab-2", "https://127.0.0.15/tab-3"}));
  // Links share the pace with new windows.
  EXPECT_FALSE(view->load("https://127.0.0.15/link"));
  EXPECT_EQ(opened(), 4u);

  // Five seconds later, 100 requests for one address open it only once.
  app.advance_by(5s);
  for (int again = 0; again < 100; ++again)
    view->request_new_window("https://127.0.0.15/same");
  EXPECT_EQ(opened(), 5u);

  app.advance_by(5s);
  const std::string site = "https://127.0.0.15/";
  // site plus 8 * 1024 - site.size() characters makes longest exactly 8192 characters. One
  // character more is refused both as a new window and as a link, while longest itself opens.
  const std::string longest = site + std::string(8 * 1024 - site.size(), 'a');
  view->request_new_window(longest + "a");
  EXPECT_FALSE(view->load(longest + "b"));
  EXPECT_EQ(opened(), 5u);
  view->request_new_window(longest);
  EXPECT_EQ(hrefs(app.test_opener().opened()).back(), longest);
}

TEST(MarketNewWindow, APageOpeningOneTabAfterAnotherGetsTheMinutesShareOnly) {
  using namespace std::chrono_literals;
  TestApp app(spec_with_setup());
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto view = app.web_view("market");
  // Slower than the burst allows, so each five seconds would earn four more tabs without end.
  for (int tab = 0; tab < 100; ++tab) {
    view->request_new_window("https://127.0.0.15/tab-" + std::to_string(tab));
    app.advance_by(600ms);
  }
  EXPECT_EQ(app.test_opener().opened().size(), 20u);
  view->request_new_window("https://127.0.0.15/a-minute-on");
  EXPECT_EQ(app.test_opener().opened().size(), 21u);
}

// With the opener failing, the call just returns and nothing is recorded as opened.
TEST(OpenExternalHttps, IgnoresAnOpenerFailure) {
  TestApp app;
  app.test_opener().fail();
  Pacer opens = browser_open_pacer();
  open_external_https(app, opens, *parse_url("https://127.0.0.15/"));
  EXPECT_TRUE(app.test_opener().opened().empty());
}

// The path must be exactly wallet.html, case included, on the local origin's host. The query and
// fragment do not matter, and neither does a market URL with the same path.
TEST(IsLocalWalletPage, AcceptsOnlyTheWalletPageOnTheLocalHost) {
  TestApp app;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"kivo://localhost/wallet.html", true},       {"kivo://localhost/wallet.html?x=1#top", true},
      {"https://localhost:8443/wallet.html", true},  // scheme and port are not examined
      {"kivo://localhost/index.html", false},       {"kivo://localhost/Wallet.html", false},
      {"kivo://other/wallet.html", false},          {market + "/wallet.html", false},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(is_local_wallet_page(*parse_url(url), app.local_origin().host), expected) << url;
}

// A call before start, with no market window yet, must not disturb the later start. Afterwards the
// failing unminimize still leaves show and then focus carried out, whatever the arguments.
TEST(FocusMarketWindow, RestoresShowsAndFocusesTheMarketWindowEvenAfterAFailedStep) {
  TestApp app(spec_with_setup());
  focus_market_window(app, {"/usr/bin/kivostall-desktop"}, "/home/user");  // no window yet
  ASSERT_TRUE(app.start());
  app.run_until_idle();
  auto window = app.window("market");
  window->fail(shell::testing::WindowOperation::unminimize);
  focus_market_window(app, {"/usr/bin/kivostall-desktop", "--anything"}, "/home/user");
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"show", "focus"}));
}

}  // namespace
}  // namespace kivo
