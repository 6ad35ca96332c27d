// The GTK backend in a real web engine on the session's display: local pages and their policy, the
// invoke bridge, page channels, hooks, and window geometry and events.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_web_view.hpp"
#include "shell/invocation.hpp"

namespace kivo::shell::gtk {
namespace {

using nlohmann::json;

constexpr std::string_view test_policy =
    "default-src 'self'; script-src 'self'; connect-src 'self'";

// One application run: its pages, its commands, and what the pages reported.
struct Harness {
  std::map<std::string, std::string> pages;
  std::vector<std::string> initialization_scripts;
  std::function<bool(Invocation&)> command;  // beside "report" and "done"
  std::function<ShellResult<>(App&)> setup;
  std::vector<json> reports;
  std::vector<std::thread> threads;

  ~Harness() {
    for (auto& thread : threads)
      thread.join();
  }

  AppSpec spec() {
    static std::atomic<int> counter{0};
    AppSpec spec;
    spec.identifier =
        "com.kivostall.test.gtk." + std::to_string(getpid()) + "." + std::to_string(++counter);
    spec.policy.asset = [this](std::string_view path) -> std::optional<std::string> {
      auto found = pages.find(std::string(path));
      return found == pages.end() ? std::nullopt : std::optional(found->second);
    };
    spec.policy.content_security_policy = [](std::string_view) { return std::string(test_policy); };
    spec.policy.grant_allows = [](std::string_view name, std::string_view, const Url& page) {
      return page.scheme == "kivo" && name != "secret";
    };
    spec.invoke_handler = [this](Invocation&& invocation) {
      if (invocation.command == "report") {
        reports.push_back(invocation.arguments);
        std::move(invocation.answer).resolve(nullptr);
        return true;
      }
      if (invocation.command == "done") {
        std::move(invocation.answer).resolve(nullptr);
        (void)invocation.app->exit(0);
        return true;
      }
      return command && command(invocation);
    };
    spec.setup = setup;
    return spec;
  }

  // Runs the application until a page invokes "done", or fails after the time limit.
  int run() {
    auto built = GtkApp::build(spec(), {"/opt/kivo/test"});
    if (!built)
      ADD_FAILURE() << built.error().message;
    if (!built || !std::holds_alternative<std::unique_ptr<GtkApp>>(*built))
      return -1;
    auto& app = std::get<std::unique_ptr<GtkApp>>(*built);
    const guint limit = g_timeout_add_seconds(
        60,
        [](gpointer target) {
          (void)static_cast<GtkApp*>(target)->exit(124);
          return G_SOURCE_REMOVE;
        },
        app.get());
    const int code = app->run();
    if (code != 124)
      g_source_remove(limit);
    return code;
  }
};

ShellResult<> open_page(App& app, std::string page, std::vector<std::string> scripts = {}) {
  auto window = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
  if (!window)
    return std::unexpected(window.error());
  WebViewSpec view{.label = "view",
                   .url = *parse_url("kivo://localhost" + page),
                   .initialization_scripts = std::move(scripts),
                   .transparent = false,
                   .auto_resize = false,
                   .on_navigation = {},
                   .on_page_load = {},
                   .on_new_window = {}};
  auto attached = (*window)->attach_web_view(std::move(view), {0, 0, 640, 480});
  if (!attached)
    return std::unexpected(attached.error());
  return {};
}

TEST(GtkLocalPages, ServeFilesWithTheirTypeAndThePolicyThatStopsInlineScripts) {
  Harness harness;
  harness.pages = {
      {"/csp.html",
       "<!doctype html><html><head>"
       "<script>__kivoShell.invoke('report', {text: 'inline ran'});</script>"
       "<script src='/external.js'></script><script type='module' src='/module.js'></script>"
       "</head><body></body></html>"},
      {"/external.js",
       "__kivoShell.invoke('report', {text: 'external ran', secure: window.isSecureContext,"
       " subtle: typeof crypto.subtle});"},
      {"/module.js",
       "const missing = await fetch('/missing.txt');"
       "const style = await fetch('/style.css');"
       "const page = await fetch('/csp.html');"
       "await __kivoShell.invoke('report', {text: 'fetched', missing: missing.status,"
       " style: style.headers.get('content-type'), stylePolicy: style.headers.get("
       "'content-security-policy'), page: page.headers.get('content-type'),"
       " pagePolicy: page.headers.get('content-security-policy')});"
       "__kivoShell.invoke('done');"},
      {"/style.css", "body { margin: 0 }"},
  };
  harness.setup = [](App& app) { return open_page(app, "/csp.html"); };
  ASSERT_EQ(harness.run(), 0);

  ASSERT_EQ(harness.reports.size(), 2u) << json(harness.reports).dump();
  EXPECT_EQ(harness.reports[0],
            (json{{"text", "external ran"}, {"secure", true}, {"subtle", "object"}}));
  EXPECT_EQ(harness.reports[1], (json{{"text", "fetched"},
                                      {"missing", 404},
                                      {"style", "text/css; charset=utf-8"},
                                      {"stylePolicy", nullptr},
                                      {"page", "text/html; charset=utf-8"},
                                      {"pagePolicy", test_policy}}));
}

TEST(GtkInvokeBridge, AnswersOnceChecksTheKeyAndTheGrantsAndKeepsChannelOrder) {
  // Keys out of byte order, and characters a script literal must escape.
  const std::string written_order_text = R"({"b":1,"a":"q\"\\ )"
                                         "\u2028"
                                         R"("})";
  Harness harness;
  int probes = 0;
  harness.pages = {
      {"/bridge.html", "<!doctype html><body><script type='module' src='/bridge.js'></script>"},
      {"/frame.html", "<!doctype html><script src='/frame.js'></script>"},
      {"/frame.js",
       "parent.postMessage({shell: typeof window.__kivoShell, order: typeof window.__order},"
       " '*');"},
      {"/bridge.js", R"js(
const settle = (promise) => promise.then((value) => ({ resolved: value }),
                                         (error) => ({ rejected: error }));
const results = {};
results.order = window.__order;
results.frozen = Object.isFrozen(window.__kivoShell);
results.probe = await settle(__kivoShell.invoke("probe", { a: 1, nested: [true, null] }));
results.secret = await settle(__kivoShell.invoke("secret", {}));
results.declined = await settle(__kivoShell.invoke("declined", {}));
results.dropped = await settle(__kivoShell.invoke("dropped", {}));
results.walletError = await settle(__kivoShell.invoke("wallet_error", {}));
results.fromWorker = await settle(__kivoShell.invoke("from_worker", {}));
const handler = window.webkit.messageHandlers.kivoShell;
results.noKey = await settle(handler.postMessage(JSON.stringify({ command: "probe", args: {} })));
results.wrongKey = await settle(handler.postMessage(
    JSON.stringify({ key: "0".repeat(64), command: "probe", args: {} })));
const channel = new __kivoShell.Channel();
const received = [];
const allReceived = new Promise((resolve) => {
  channel.onmessage = (message) => {
    received.push(JSON.stringify(message));
    if (received.length === 41) resolve();
  };
});
results.channelAnswer = await settle(__kivoShell.invoke("channel", { channel }));
await allReceived;
results.channel = received;
results.injected = typeof window.__kivoInjected;
results.frame = await new Promise((resolve) => {
  window.addEventListener("message", (event) => resolve(event.data), { once: true });
  const frame = document.createElement("iframe");
  frame.src = "/frame.html";
  document.body.append(frame);
});
await __kivoShell.invoke("report", results);
__kivoShell.invoke("done");
)js"},
  };
  harness.command = [&](Invocation& invocation) {
    const auto& name = invocation.command;
    if (name == "probe") {
      ++probes;
      std::move(invocation.answer).resolve(json{{"echo", invocation.arguments}});
    } else if (name == "declined") {
      return false;
    } else if (name == "dropped") {
      Invocation dropped = std::move(invocation);
    } else if (name == "wallet_error") {
      std::move(invocation.answer).reject(json{{"code", 4001}, {"message", "cancelled"}});
    } else if (name == "from_worker") {
      harness.threads.emplace_back([answer = std::move(invocation.answer)]() mutable {
        std::move(answer).resolve("worker");
      });
    } else if (name == "channel") {
      auto channel = invocation.web_view->channel_from_argument(invocation.arguments["channel"]);
      if (!channel)
        return false;
      EXPECT_TRUE((*channel)->send(written_order_text));
      // Text that is not JSON never runs as script and does not disturb the messages after it.
      EXPECT_TRUE((*channel)->send("window.__kivoInjected = 1"));
      for (int n = 0; n < 20; ++n)
        EXPECT_TRUE((*channel)->send(std::to_string(n)));
      // The rest from another thread, after the first twenty: all forty arrive in order.
      harness.threads.emplace_back([channel = *channel] {
        for (int n = 20; n < 40; ++n)
          EXPECT_TRUE(channel->send(std::to_string(n)));
      });
      std::move(invocation.answer).resolve(nullptr);
    } else {
      return false;
    }
    return true;
  };
  harness.setup = [](App& app) {
    return open_page(
        app, "/bridge.html",
        {"window.__order = [typeof window.__kivoShell];", "window.__order.push('second');"});
  };
  ASSERT_EQ(harness.run(), 0);

  ASSERT_EQ(harness.reports.size(), 1u);
  const auto& results = harness.reports[0];
  EXPECT_EQ(results["order"], (json{"object", "second"}));
  EXPECT_EQ(results["frozen"], true);
  EXPECT_EQ(results["probe"],
            (json{{"resolved", {{"echo", {{"a", 1}, {"nested", {true, nullptr}}}}}}}));
  EXPECT_EQ(results["secret"],
            (json{{"rejected", "The command secret is not allowed on this page."}}));
  EXPECT_EQ(results["declined"], (json{{"rejected", "The command declined was not found."}}));
  EXPECT_EQ(results["dropped"], (json{{"rejected", "The command ended without an answer."}}));
  EXPECT_EQ(results["walletError"],
            (json{{"rejected", {{"code", 4001}, {"message", "cancelled"}}}}));
  EXPECT_EQ(results["fromWorker"], (json{{"resolved", "worker"}}));
  // A message without this run's key never reaches the dispatch.
  EXPECT_EQ(results["noKey"], json::object());
  EXPECT_EQ(results["wrongKey"], json::object());
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(results["channelAnswer"], (json{{"resolved", nullptr}}));
  json expected_channel = json::array({written_order_text});
  for (int n = 0; n < 40; ++n)
    expected_channel.push_back(std::to_string(n));
  EXPECT_EQ(results["channel"], expected_channel);
  EXPECT_EQ(results["injected"], "undefined");
  // Shell script and initialization scripts run in top-level documents only.
  EXPECT_EQ(results["frame"], (json{{"shell", "undefined"}, {"order", "undefined"}}));
}

TEST(GtkWebViewHooks, SeeEveryTopLevelNavigationAndEveryNewWindowRequest) {
  Harness harness;
  std::vector<std::string> navigations;
  std::vector<std::string> new_windows;
  std::vector<PageLoadEvent> loads;
  harness.pages = {
      {"/nav.html",
       "<!doctype html><body><a id='away' href='/blocked.html'>away</a>"
       "<a id='blank' target='_blank' href='/blank.html'>blank</a>"
       "<script src='/nav.js'></script>"},
      {"/nav.js",
       "document.getElementById('away').click();"
       "document.getElementById('blank').click();"
       "window.open('/popup.html');"
       "setTimeout(() => __kivoShell.invoke('report', {path: location.pathname,"
       " opened: window.open('/second-popup.html') === null})"
       ".then(() => __kivoShell.invoke('done')), 500);"},
      {"/blocked.html", "<!doctype html><p>blocked</p>"},
  };
  harness.setup = [&](App& app) {
    auto window = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
    if (!window)
      return ShellResult<>(std::unexpected(window.error()));
    WebViewSpec view{
        .label = "view",
        .url = *parse_url("kivo://localhost/nav.html"),
        .initialization_scripts = {},
        .transparent = false,
        .auto_resize = false,
        .on_navigation =
            [&](const Url& url) {
              navigations.push_back(url.path);
              return url.path != "/blocked.html";
            },
        .on_page_load = [&](WebView&, PageLoadEvent event) { loads.push_back(event); },
        .on_new_window =
            [&](const Url& url) {
              new_windows.push_back(url.path);
              return NewWindowAnswer::refuse;
            },
    };
    auto attached = (*window)->attach_web_view(std::move(view), {0, 0, 640, 480});
    return attached ? ShellResult<>() : ShellResult<>(std::unexpected(attached.error()));
  };
  ASSERT_EQ(harness.run(), 0);

  EXPECT_EQ(navigations, (std::vector<std::string>{"/nav.html", "/blocked.html"}));
  EXPECT_EQ(new_windows,
            (std::vector<std::string>{"/blank.html", "/popup.html", "/second-popup.html"}));
  EXPECT_EQ(loads, (std::vector<PageLoadEvent>{PageLoadEvent::started, PageLoadEvent::finished}));
  ASSERT_EQ(harness.reports.size(), 1u);
  EXPECT_EQ(harness.reports[0], (json{{"path", "/nav.html"}, {"opened", true}}));
}

// Where the view sits in its window, in logical pixels (the same as physical ones at scale 1).
GdkRectangle allocation_of(const std::shared_ptr<WebView>& view) {
  GtkWidget* widget = std::dynamic_pointer_cast<GtkShellWebView>(view)->widget();
  GdkRectangle rect{};
  gtk_widget_get_allocation(widget, &rect);
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &rect.x, &rect.y);
  return rect;
}

bool same_rect(const GdkRectangle& rect, int x, int y, int width, int height) {
  return rect.x == x && rect.y == y && rect.width == width && rect.height == height;
}

TEST(GtkWindow, PlacesWebViewsInPhysicalPixelsFollowsResizesAndLetsACloseBeRefused) {
  Harness harness;
  harness.pages = {{"/blank.html", "<!doctype html><body></body>"}};
  std::vector<WindowEventKind> events;
  std::vector<PhysicalSize> sizes;
  int close_requests = 0;
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> base;
  std::shared_ptr<WebView> cover;
  GtkWindow* toplevel = nullptr;
  std::vector<std::function<void()>> steps;
  App* running = nullptr;
  auto next_step = [&] {
    if (steps.empty())
      return;
    auto step = std::move(steps.front());
    steps.erase(steps.begin());
    step();
  };
  auto view_spec = [](std::string label, bool auto_resize) {
    return WebViewSpec{.label = std::move(label),
                       .url = *parse_url("kivo://localhost/blank.html"),
                       .initialization_scripts = {},
                       .transparent = auto_resize,
                       .auto_resize = auto_resize,
                       .on_navigation = {},
                       .on_page_load = {},
                       .on_new_window = {}};
  };
  harness.setup = [&](App& app) -> ShellResult<> {
    running = &app;
    auto created = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
    if (!created)
      return std::unexpected(created.error());
    window = *created;
    EXPECT_EQ(window->inner_size(), (PhysicalSize{640, 480}));
    EXPECT_FALSE(app.create_window({"main", "again", {10, 10}, {1, 1}}));
    base = *window->attach_web_view(view_spec("base", false), {0, 0, 640, 480});
    cover = *window->attach_web_view(view_spec("cover", true), {0, 0, 640, 480});
    EXPECT_FALSE(window->attach_web_view(view_spec("base", false), {0, 0, 1, 1}));
    EXPECT_EQ(app.find_web_view("cover"), cover);
    EXPECT_EQ(cover->host_window(), window);
    toplevel = GTK_WINDOW(
        gtk_widget_get_toplevel(std::dynamic_pointer_cast<GtkShellWebView>(base)->widget()));
    window->watch_events([&](const WindowEvent& event) {
      events.push_back(event.kind);
      if (event.kind == WindowEventKind::resized)
        sizes.push_back(event.size);
      if (event.kind == WindowEventKind::close_requested && ++close_requests == 1)
        event.close_request->refuse();
      if (event.kind == WindowEventKind::resized || event.kind == WindowEventKind::destroyed)
        next_step();
    });
    steps = {
        [&] {
          // The first layout: the window has its inner size.
          EXPECT_TRUE(base->place({10, 20, 300, 200}));
          gtk_window_resize(toplevel, 320, 240);
        },
        [&] {
          // The auto-resizing view follows in proportion; the other keeps its rectangle.
          EXPECT_TRUE(same_rect(allocation_of(base), 10, 20, 300, 200));
          EXPECT_TRUE(same_rect(allocation_of(cover), 0, 0, 320, 240));
          EXPECT_TRUE(cover->hide());
          EXPECT_FALSE(
              gtk_widget_get_visible(std::dynamic_pointer_cast<GtkShellWebView>(cover)->widget()));
          // Below the minimum inner size GTK keeps the minimum.
          gtk_window_resize(toplevel, 100, 100);
          g_timeout_add(
              500,
              [](gpointer target) {
                auto* view = static_cast<std::shared_ptr<Window>*>(target);
                EXPECT_EQ((*view)->inner_size(), (PhysicalSize{320, 240}));
                return G_SOURCE_REMOVE;
              },
              &window);
          g_timeout_add(
              700,
              [](gpointer target) {
                gtk_window_close(static_cast<GtkWindow*>(target));
                gtk_window_close(static_cast<GtkWindow*>(target));
                return G_SOURCE_REMOVE;
              },
              toplevel);
        },
        [&] {
          // Destroyed after the second close request.
          EXPECT_EQ(running->find_window("main"), nullptr);
          EXPECT_FALSE(window->inner_size());
          EXPECT_FALSE(base->show());
          (void)running->exit(0);
        },
    };
    return {};
  };
  ASSERT_EQ(harness.run(), 0);
  EXPECT_EQ(close_requests, 2);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), (PhysicalSize{640, 480}));
  EXPECT_EQ(std::count(events.begin(), events.end(), WindowEventKind::destroyed), 1);
}

}  // namespace
}  // namespace kivo::shell::gtk
