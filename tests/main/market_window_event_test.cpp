// The market window's event handler on the in-process backend: the layout of the market page, the
// banner and the popover after size and focus changes, the visibility the market page hears, the
// wallet requests cancelled when the user leaves or minimizes the window, and not when the
// credential store's unlock prompt takes the focus, and the close rule.
#include "main/market_window_event.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "main/market_window.hpp"
#include "shell/files/posix_file_system.hpp"
#include "wallet/popover.hpp"
#include "wallet/storage_commands.hpp"
#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

using shell::PhysicalRect;
using shell::PhysicalSize;
using shell::WindowEventKind;
using shell::testing::WindowOperation;

const std::string seen =
    R"(window.__kivoDesktopEvent?.({"name":"visibilityChanged","value":true}))";
const std::string unseen =
    R"(window.__kivoDesktopEvent?.({"name":"visibilityChanged","value":false}))";

// A credential store that, like the system's behind its unlock prompt, answers a read only once the
// user has: the test.
class PromptingCredentialStore : public shell::CredentialStore {
 public:
  std::expected<std::string, shell::CredentialError> read_secret(
      const shell::CredentialEntry&) override {
    std::unique_lock lock(mutex_);
    asking_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !asking_; });
    return std::unexpected(shell::CredentialError::missing);
  }
  std::expected<void, shell::CredentialError> write_secret(const shell::CredentialEntry&,
                                                           std::string_view) override {
    return {};
  }
  std::expected<void, shell::CredentialError> delete_secret(
      const shell::CredentialEntry&) override {
    return {};
  }

  void wait_until_asking() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asking_; });
  }
  void answer() {
    const std::scoped_lock lock(mutex_);
    asking_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asking_ = false;
};

class MarketWindowEvents : public ::testing::Test {
 protected:
  MarketWindowEvents() : app(spec()) {
    EXPECT_TRUE(app.start());
    app.run_until_idle();
    window = app.window("market");
    market = app.web_view("market");
  }

  shell::AppSpec spec() {
    shell::AppSpec spec = wallet_app_spec(broker, updates);
    spec.setup = [](shell::App& a) { return setup_market_window(a, "kivo.stall", ""); };
    auto credentials = std::make_unique<PromptingCredentialStore>();
    prompt = credentials.get();
    storage = std::make_shared<StorageService>(broker->storage_lock, std::move(credentials),
                                               std::make_unique<shell::PosixFileSystem>(),
                                               "com.kivostall.desktop", std::nullopt);
    spec.states.add(storage);
    return spec;
  }

  // The wallet reads its secret; the unlock prompt takes the focus until the user has answered it.
  void answer_unlock_prompt() {
    std::thread read([&] { (void)storage->storage().read_stored_value("kivostall.wallet.v1"); });
    prompt->wait_until_asking();
    window->set_focused(false);
    window->fire_focus_changed(false);
    prompt->answer();
    read.join();
  }

  Json context() { return app.call(*app.web_view(popover_label), "wallet_context").value(); }

  // A registered wallet page with one forwarded request waiting for its answer.
  AnswerProbe pending_request() {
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

  // The popover exists, hidden, as after the first forwarded request.
  std::shared_ptr<TestWebView> hidden_popover() {
    EXPECT_TRUE(open_wallet_popover(app, *broker));
    return app.web_view(popover_label);
  }

  // What the market page heard since the last call.
  std::vector<std::string> heard() {
    const auto& scripts = market->scripts();
    std::vector<std::string> fresh(scripts.begin() + static_cast<std::ptrdiff_t>(scripts_seen_),
                                   scripts.end());
    scripts_seen_ = scripts.size();
    return fresh;
  }

  void set_popover_visible(bool visible) { broker->lock_state()->popover_visible = visible; }

  std::shared_ptr<Broker> broker = std::make_shared<Broker>();
  std::shared_ptr<updates::Updates> updates = std::make_shared<updates::Updates>();
  // Made by spec(), before the app.
  PromptingCredentialStore* prompt = nullptr;
  std::shared_ptr<StorageService> storage;
  TestApp app;
  std::shared_ptr<TestWindow> window;
  std::shared_ptr<TestWebView> market;
  std::optional<ChannelProbe> channel;
  std::size_t scripts_seen_ = 0;
};

TEST_F(MarketWindowEvents, AResizeLaysOutTheMarketBannerAndHiddenPopoverAndReportsTheMarketSeen) {
  auto popover = hidden_popover();
  updates::UpdateOffer offer;
  offer.version = "0.2.0";
  updates->lock_state()->pending_update = offer;
  shell::WebViewSpec banner_spec;
  banner_spec.label = "updater";
  ASSERT_TRUE(window->attach_web_view(std::move(banner_spec), {0, 900, 1440, 76}));
  auto banner = app.web_view("updater");
  // Somewhere the proportional follow of the window would not take it.
  ASSERT_TRUE(popover->place({10, 10, 100, 100}));
  window->set_scale_factor(1.5);
  const auto epoch = broker->epoch.load();

  window->fire_resized({2000, 1200});
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 2000, 1200 - 114}));
  EXPECT_EQ(banner->rect(), (PhysicalRect{0, 1200 - 114, 2000, 114}));
  EXPECT_TRUE(banner->visible());
  EXPECT_EQ(popover->rect(), (PhysicalRect{0, 0, 2000, 1200}));
  EXPECT_FALSE(popover->visible());
  EXPECT_EQ(heard(), std::vector{seen});
  EXPECT_EQ(broker->epoch.load(), epoch);

  // The page hears it again though nothing changed.
  window->fire_resized({2000, 1200});
  EXPECT_EQ(heard(), std::vector{seen});
}

TEST_F(MarketWindowEvents, LosingTheFocusCancelsThePendingRequestsThenReportsTheMarketUnseen) {
  auto first = pending_request();
  const auto epoch = broker->epoch.load();
  heard();
  window->fire_focus_changed(false);
  // The page heard the cancel before the visibility: the cancel message went out first.
  EXPECT_EQ(channel->messages().back(), cancel_message(epoch + 1));
  EXPECT_EQ(heard(), std::vector{unseen});
  app.run_until_idle();
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(broker->epoch.load(), epoch + 1);
  EXPECT_EQ(app.web_view(popover_label)->rect(), (PhysicalRect{0, 0, 1440, 900}));

  // Gaining it back cancels nothing.
  auto second = pending_request();
  window->fire_focus_changed(true);
  app.run_until_idle();
  EXPECT_EQ(heard(), std::vector{seen});
  EXPECT_FALSE(second.answered());
  EXPECT_EQ(broker->epoch.load(), epoch + 1);
}

TEST_F(MarketWindowEvents, TheFocusTheUnlockPromptTookCancelsNothingAndIsWaitedForOnceAnswered) {
  auto request = pending_request();
  const auto popover = app.web_view(popover_label);
  const auto epoch = broker->epoch.load();
  answer_unlock_prompt();
  EXPECT_EQ(broker->epoch.load(), epoch);

  // The page asks before the window manager has given the focus back, and hears once it has.
  auto returned = app.invoke(*popover, "wallet_context");
  EXPECT_FALSE(returned.answered());
  window->set_focused(true);
  window->fire_focus_changed(true);
  app.run_until_idle();
  EXPECT_EQ(returned.value(), (Json{{"active", true}, {"epoch", epoch}}));
  EXPECT_FALSE(request.answered());

  // The user went to another window from the prompt: after a moment the window counts as left.
  answer_unlock_prompt();
  auto left = app.invoke(*popover, "wallet_context");
  app.advance_by(std::chrono::milliseconds(1'999));
  EXPECT_FALSE(left.answered());
  app.advance_by(std::chrono::milliseconds(1));
  EXPECT_EQ(left.value(), (Json{{"active", false}, {"epoch", epoch}}));

  // Once the window has had the focus back, leaving it is the user's own again.
  window->set_focused(true);
  window->fire_focus_changed(true);
  window->set_focused(false);
  window->fire_focus_changed(false);
  app.run_until_idle();
  EXPECT_EQ(request.error(), cancel_error());
  EXPECT_EQ(context(), (Json{{"active", false}, {"epoch", epoch + 1}}));
}

TEST_F(MarketWindowEvents, EveryEventWhileMinimizedReportsTheMarketUnseenAndCancels) {
  window->set_minimized(true);
  for (const auto& fire : std::vector<std::function<void()>>{
           [&] {
             window->fire_resized({1440, 900});
           },
           [&] { window->fire_focus_changed(true); },
       }) {
    auto request = pending_request();
    const auto epoch = broker->epoch.load();
    fire();
    app.run_until_idle();
    EXPECT_EQ(heard(), std::vector{unseen});
    EXPECT_EQ(request.error(), cancel_error());
    EXPECT_EQ(broker->epoch.load(), epoch + 1);
  }
  window->set_minimized(false);
  auto kept = pending_request();
  window->fire_resized({1440, 900});
  app.run_until_idle();
  EXPECT_EQ(heard(), std::vector{seen});
  EXPECT_FALSE(kept.answered());
}

TEST_F(MarketWindowEvents, TheMarketIsUnseenUnderAShownPopoverUntilItIsHiddenAgain) {
  hidden_popover();
  set_popover_visible(true);
  window->fire_focus_changed(true);
  EXPECT_EQ(heard(), std::vector{unseen});
  set_popover_visible(false);
  window->fire_resized({1440, 900});
  EXPECT_EQ(heard(), std::vector{seen});
}

TEST_F(MarketWindowEvents, AnUnfavourableOrFailedWindowAnswerMakesTheMarketUnseen) {
  struct Case {
    std::string what;
    std::function<void(TestWindow&)> arrange;
    bool cancels;
  };
  const std::vector<Case> cases = {
      {"not visible", [](TestWindow& w) { w.set_visible(false); }, false},
      {"not focused", [](TestWindow& w) { w.set_focused(false); }, false},
      {"visibility unknown", [](TestWindow& w) { w.fail(WindowOperation::is_visible); }, false},
      {"focus unknown", [](TestWindow& w) { w.fail(WindowOperation::is_focused); }, false},
      // Asked twice; both answers count against the window.
      {"minimized state unknown", [](TestWindow& w) { w.fail(WindowOperation::is_minimized); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*window);
    const auto epoch = broker->epoch.load();
    window->fire(WindowEventKind::resized);
    EXPECT_EQ(heard(), std::vector{unseen});
    EXPECT_EQ(broker->epoch.load(), c.cancels ? epoch + 1 : epoch);
    window->set_visible(true);
    window->set_focused(true);
    for (auto operation :
         {WindowOperation::is_visible, WindowOperation::is_focused, WindowOperation::is_minimized})
      window->fail(operation, false);
  }
}

TEST_F(MarketWindowEvents, AnUnreadableWindowSizeLeavesEveryWebViewWhereItWas) {
  auto popover = hidden_popover();
  ASSERT_TRUE(market->place({0, 0, 700, 500}));
  ASSERT_TRUE(popover->place({0, 0, 700, 500}));
  window->fail(WindowOperation::inner_size);
  window->fire(WindowEventKind::resized);
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 700, 500}));
  EXPECT_EQ(popover->rect(), (PhysicalRect{0, 0, 700, 500}));
  // The visibility is reported all the same.
  EXPECT_EQ(heard(), std::vector{seen});
}

TEST_F(MarketWindowEvents, MovesScaleThemeFileDropsAndTheEndOfTheWindowDoNothing) {
  auto popover = hidden_popover();
  auto request = pending_request();
  ASSERT_TRUE(popover->place({10, 10, 100, 100}));
  window->set_inner_size({1000, 700});
  const auto epoch = broker->epoch.load();
  const auto market_calls = market->calls().size();
  heard();
  for (auto kind : {WindowEventKind::moved, WindowEventKind::scale_factor_changed,
                    WindowEventKind::theme_changed, WindowEventKind::file_dropped,
                    WindowEventKind::destroyed}) {
    window->fire(kind);
  }
  app.run_until_idle();
  EXPECT_EQ(market->calls().size(), market_calls);
  EXPECT_EQ(popover->rect(), (PhysicalRect{10, 10, 100, 100}));
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(broker->epoch.load(), epoch);
  EXPECT_FALSE(request.answered());
  EXPECT_FALSE(app.exit_code());
}

TEST_F(MarketWindowEvents, AnAcceptedCloseCancelsEveryWaitingRequestAndEndsTheProgramWithZero) {
  auto first = pending_request();
  auto second = pending_request();
  EXPECT_TRUE(window->fire_close_requested());
  app.run_until_idle();
  EXPECT_EQ(first.error(), cancel_error());
  EXPECT_EQ(second.error(), cancel_error());
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_FALSE(app.cleaned_up());
}

TEST_F(MarketWindowEvents, ACloseWhileAnUpdateInstallsIsRefusedSilently) {
  auto request = pending_request();
  broker->lock_state()->update_installing = true;
  const auto epoch = broker->epoch.load();
  heard();
  EXPECT_FALSE(window->fire_close_requested());
  app.run_until_idle();
  EXPECT_FALSE(app.exit_code());
  EXPECT_FALSE(request.answered());
  EXPECT_EQ(broker->epoch.load(), epoch);
  EXPECT_TRUE(heard().empty());
  // Once the install has failed and cleared its flag, the window closes again.
  broker->lock_state()->update_installing = false;
  EXPECT_TRUE(window->fire_close_requested());
  EXPECT_EQ(app.exit_code(), 0);
}

using MarketWindowEventsDeathTest = MarketWindowEvents;

TEST_F(MarketWindowEventsDeathTest, ACloseTheEventLoopCannotCarryOutEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  app.fail(shell::testing::AppOperation::exit);
  EXPECT_EXIT(window->fire_close_requested(), ::testing::ExitedWithCode(0), "");
}

TEST(MarketWindowEventsWithoutMarketView, LayOutAndCancelButReportNothing) {
  auto broker = std::make_shared<Broker>();
  TestApp app(wallet_app_spec(broker, std::make_shared<updates::Updates>()));
  auto window = app.create_window({"market", "kivo.stall", {1440, 900}, {800, 600}});
  ASSERT_TRUE(window);
  (*window)->watch_events(
      [&app](const shell::WindowEvent& event) { on_market_window_event(app, event); });
  auto test_window = app.window("market");
  test_window->fire_focus_changed(false);
  // The focus loss cancels; without a market page nothing is reported and nothing more cancels.
  EXPECT_EQ(broker->epoch.load(), 1u);
  test_window->set_minimized(true);
  test_window->fire_resized({1440, 900});
  EXPECT_EQ(broker->epoch.load(), 1u);
}

}  // namespace
}  // namespace kivo::wallet::testing
