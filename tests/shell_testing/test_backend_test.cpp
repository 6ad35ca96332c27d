// The in-process backend behaves like a shell where later tests rely on it: loads go through the
// hooks in order, channels die with their page, UI-only operations are checked, answers are
// checked for exactly once.
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "shell/testing/test_app.hpp"

namespace kivo::shell::testing {
namespace {

using nlohmann::json;

struct HookLog {
  std::vector<std::string> entries;
};

// Builds a WebViewSpec whose hooks append each navigation, page-load start and page-load finish to
// log, in call order. log is captured by reference, so it must outlive the view.
WebViewSpec logged_spec(HookLog& log, std::string label, std::string url) {
  WebViewSpec spec;
  spec.label = std::move(label);
  spec.url = test_url(url);
  spec.on_navigation = [&log](const Url& target) {
    log.entries.push_back("navigation " + target.href());
    // The navigation hook refuses only the path /refused, which is how the test makes a load fail.
    return target.path != "/refused";
  };
  spec.on_page_load = [&log](WebView& view, PageLoadEvent event) {
    log.entries.push_back(std::string(event == PageLoadEvent::started ? "started " : "finished ") +
                          view.current_url()->href());
  };
  return spec;
}

TEST(TestBackend, LoadsPagesThroughTheHooksInOrderAndQueuesNativeNavigation) {
  TestApp app;
  HookLog log;
  auto window = *app.create_window({"market", "kivo.stall", {1440, 900}, {800, 600}});
  auto view = *window->attach_web_view(logged_spec(log, "market", "https://127.0.0.10/market"),
                                       {0, 0, 1440, 900});
  // Right after attach, the view still shows about:blank. The hooks run only once run_until_idle
  // processes the queued load.
  EXPECT_EQ(view->current_url()->href(), "about:blank") << "the first load is queued";
  app.run_until_idle();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"navigation https://127.0.0.10/market",
                                                   "started https://127.0.0.10/market",
                                                   "finished https://127.0.0.10/market"}));

  log.entries.clear();
  auto test_view = app.web_view("market");
  // load on the test-side view runs the navigation hook at once and returns false for the refused
  // path, so that entry is logged before any run.
  EXPECT_FALSE(test_view->load("https://127.0.0.10/refused"));
  ASSERT_TRUE(view->navigate(test_url("https://127.0.0.10/market/docs")));
  // navigate only queues the docs load; at this point only the refused navigation has been logged.
  EXPECT_EQ(log.entries, std::vector<std::string>{"navigation https://127.0.0.10/refused"});
  app.run_until_idle();
  EXPECT_EQ(log.entries.back(), "finished https://127.0.0.10/market/docs");
  // calls() lists only navigate; the test-side load is not recorded as a WebView call.
  EXPECT_EQ(test_view->calls(), std::vector<std::string>{"navigate"});
}

TEST(TestBackend, ChannelsDeliverInOrderAndDieWithTheirPage) {
  TestApp app;
  auto view = app.open_page("wallet", "kivo://localhost/wallet.html");
  auto channel = view->create_channel();
  // The native side looks up the channel by the reference the page passes as an argument.
  auto native = *view->channel_from_argument(channel.reference());
  EXPECT_TRUE(native->send("1"));
  EXPECT_TRUE(native->send("2"));
  // The strings "1" and "2" arrive as the JSON numbers 1 and 2, so each message is parsed as JSON.
  EXPECT_EQ(channel.messages(), (std::vector<json>{1, 2}));

  // Loading again replaces the page, even at the same URL, and the page's channels go with it.
  view->load("kivo://localhost/wallet.html");
  EXPECT_FALSE(native->send("3")) << "the page that made the channel is gone";
  EXPECT_FALSE(view->channel_from_argument(channel.reference()));
}

TEST(TestBackend, MakesOperationsFailOnDemand) {
  TestApp app;
  auto view = app.open_page("wallet", "kivo://localhost/wallet.html");
  auto window = app.window("wallet");
  // Each fail call makes just that operation report failure. Calling fail again with false turns
  // it back off, as the show case below shows.
  view->fail(WebViewOperation::show);
  window->fail(WindowOperation::is_minimized);
  app.fail(AppOperation::create_window);
  EXPECT_FALSE(view->show());
  EXPECT_FALSE(window->is_minimized());
  EXPECT_FALSE(app.create_window({"other", "", {}, {}}));
  view->fail(WebViewOperation::show, false);
  EXPECT_TRUE(view->show());
  // is_focused was never set to fail, so it still succeeds on the same window.
  EXPECT_TRUE(window->is_focused());
}

TEST(TestBackend, FiresWindowEventsAndReportsARefusedClose) {
  TestApp app;
  auto view = app.open_page("market", "https://127.0.0.10/market");
  auto window = app.window("market");
  std::vector<WindowEventKind> seen;
  // The watcher runs inside each fire_ call. Refusing the close request there is what makes
  // fire_close_requested return false.
  window->watch_events([&](const WindowEvent& event) {
    seen.push_back(event.kind);
    if (event.kind == WindowEventKind::close_requested)
      event.close_request->refuse();
  });
  window->fire_focus_changed(false);
  EXPECT_FALSE(window->fire_close_requested());
  EXPECT_EQ(seen, (std::vector{WindowEventKind::focus_changed, WindowEventKind::close_requested}));
  // fire_focus_changed(false) also changed the focus state that is_focused reports.
  EXPECT_FALSE(*window->is_focused());
}

Task<> show_from_a_worker(std::shared_ptr<WebView> view) {
  (void)view->show();
  co_return;
}

TEST(TestBackend, FailsATestThatUsesAWebViewOffTheUiThread) {
  TestApp app;
  auto view = app.open_page("market", "https://127.0.0.10/market");
  // The _ON_ALL_THREADS form is needed because the failure is reported from the worker thread
  // running the task.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        app.runtime().start_task(show_from_a_worker(view));
        app.run_until_idle();
      },
      "WebView::show ran off the UI thread");
}

TEST(TestBackend, FailsATestWhoseInvocationIsAnsweredTwice) {
  AnswerProbe probe("twice");
  auto sink = probe.sink();
  sink(true, "1");
  // A second answer to the same sink is a test failure. The first answer, "1" read as the JSON
  // number 1, is the value that is kept.
  EXPECT_NONFATAL_FAILURE(sink(false, "2"), "command twice was answered twice");
  EXPECT_EQ(probe.value(), 1);
}

TEST(TestBackend, AppliesTheGrantPolicyBeforeTheHandler) {
  AppSpec spec;
  std::vector<std::string> handled;
  // The policy grants only the command "allowed", from the view labelled market, on a page whose
  // path is /market.
  spec.policy.grant_allows = [](std::string_view command, std::string_view label, const Url& page) {
    return command == "allowed" && label == "market" && page.path == "/market";
  };
  spec.invoke_handler = [&](Invocation&& invocation) {
    handled.push_back(invocation.command);
    if (invocation.command != "allowed")
      return false;
    std::move(invocation.answer).resolve("yes");
    return true;
  };
  TestApp app(std::move(spec));
  auto market = app.open_page("market", "https://127.0.0.10/market");
  EXPECT_EQ(app.invoke(*market, "allowed").value(), "yes");
  // A command the policy refuses gets an error that is a JSON string.
  EXPECT_TRUE(app.invoke(*market, "other").error().is_string());
  market->set_page_url("https://127.0.0.10/elsewhere");
  // Once the page URL changes, the same command is refused as well.
  EXPECT_TRUE(app.invoke(*market, "allowed").error().is_string());
  // Only the one granted call reached the handler; refused commands never invoke it.
  EXPECT_EQ(handled, std::vector<std::string>{"allowed"});
}

}  // namespace
}  // namespace kivo::shell::testing
