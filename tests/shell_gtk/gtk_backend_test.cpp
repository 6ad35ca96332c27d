// The GTK backend in a real web engine on the session's display: local pages and their policy, the
// invoke bridge, page channels, hooks, and window geometry and events.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "command/command_definition.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_web_view.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/invocation.hpp"

namespace kivo::shell::gtk {
namespace {

using nlohmann::json;

// Each test fills a Harness with page texts, commands and a setup hook, builds a GtkApp from them,
// and runs its main loop on the session's display. The loop ends when a page invokes "done", a
// test calls exit itself, or a 60-second limit exits with 124. The test then checks what the pages
// sent through "report" and what the hooks recorded. Small helpers open a window with one local
// view, read a view widget's placement and stacking, and warp the pointer to find the widget under
// a point. Several commands answer from worker threads, which the Harness joins when it is
// destroyed.
constexpr std::string_view test_policy =
    "default-src 'self'; script-src 'self'; connect-src 'self'";

// One application run: its pages, its commands, and what the pages reported.
struct Harness {
  // Served text by exact request path, such as "/csp.html". A path not in the map gives nullopt,
  // which the first test sees as a 404 status on fetch.
  std::map<std::string, std::string> pages;
  // Returned for every path, since the policy lambda ignores its argument. The first test expects
  // it as a header on the HTML response but not on the stylesheet.
  std::string content_security_policy{test_policy};
  // 1 << 20 is 1048576 bytes; the argument-limit test lowers it to 100000.
  std::size_t max_arguments_bytes = 1 << 20;
  std::vector<std::string> initialization_scripts;
  // Asked only for commands other than "report" and "done". Returning true means it took the
  // invocation and will answer it. Returning false, or leaving this unset, declines the command,
  // which the bridge test sees as "The command ... was not found."
  std::function<bool(Invocation&)> command;  // beside "report" and "done"
  // Copied into the spec unchanged; a failure it returns makes the run end with 101, as the set-up
  // test shows.
  std::function<ShellResult<>(App&)> setup;
  // The arguments of every "report" call, in the order the handler received them.
  std::vector<json> reports;
  // Workers started by commands, for example to answer from off the UI thread or to keep sending
  // on a channel.
  std::vector<std::thread> threads;

  // Joins every worker, so none outlives the harness fields and test locals its lambdas capture by
  // reference. Each worker must end on its own, or the test hangs here.
  ~Harness() {
    for (auto& thread : threads)
      thread.join();
  }

  // Builds a fresh spec whose lambdas capture this harness, so the app must be gone before the
  // harness is. The counter is shared by every harness in the process. For example, the second
  // spec built in process 1234 gets an identifier ending in ".1234.2", which keeps runs in the
  // same or in parallel processes apart.
  AppSpec spec() {
    static std::atomic<int> counter{0};
    AppSpec spec;
    spec.identifier =
        "com.kivostall.test.gtk." + std::to_string(getpid()) + "." + std::to_string(++counter);
    spec.policy.asset = [this](std::string_view path) -> std::optional<std::string> {
      auto found = pages.find(std::string(path));
      return found == pages.end() ? std::nullopt : std::optional(found->second);
    };
    spec.policy.content_security_policy = [this](std::string_view) {
      return content_security_policy;
    };
    spec.policy.max_arguments_bytes = max_arguments_bytes;
    // Grants any command except "secret", and only to pages on the kivo scheme. The bridge test
    // expects "secret" to be rejected with a message that it is not allowed on this page.
    spec.policy.grant_allows = [](std::string_view name, std::string_view, const Url& page) {
      return page.scheme == "kivo" && name != "secret";
    };
    // "report" and "done" are handled before the test's command. Each resolves its answer with
    // null first, so the page's promise settles. "done" then asks the app to exit with 0, which
    // ends run().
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
      // With no command set, this returns false and every other command is declined.
      return command && command(invocation);
    };
    spec.setup = setup;
    return spec;
  }

  // Runs the application until a page invokes "done", or fails after the time limit.
  int run() {
    // A successful build yields a variant, and only its unique_ptr<GtkApp> alternative is run. Any
    // other alternative returns -1 without adding a failure of its own, so the caller's check of 0
    // fails instead.
    auto built = GtkApp::build(spec(), {"/opt/kivo/test"});
    if (!built)
      ADD_FAILURE() << built.error().message;
    if (!built || !std::holds_alternative<std::unique_ptr<GtkApp>>(*built))
      return -1;
    auto& app = std::get<std::unique_ptr<GtkApp>>(*built);
    // A one-shot timer on the main loop: after 60 seconds it exits the app with 124.
    // G_SOURCE_REMOVE removes the source once it has fired.
    const guint limit = g_timeout_add_seconds(
        60,
        [](gpointer target) {
          (void)static_cast<GtkApp*>(target)->exit(124);
          return G_SOURCE_REMOVE;
        },
        app.get());
    // Blocks in the main loop until some exit call; the setup hook and every invoke run inside it.
    auto ended = app->run();
    if (!ended)
      ADD_FAILURE() << ended.error().message;
    // A failed run maps to -1, which no test expects.
    const int code = ended.value_or(-1);
    // With 124, the limit timer has already fired and removed itself, so its id is no longer
    // valid. Any other code means the timer is still pending and is removed here, so it cannot
    // fire after the app is gone.
    if (code != 124)
      g_source_remove(limit);
    return code;
  }
};

// A view of one of the harness's pages, without hooks.
WebViewSpec local_view(std::string label, const std::string& page) {
  return WebViewSpec{.label = std::move(label),
                     .url = *parse_url("kivo://localhost" + page),
                     .initialization_scripts = {},
                     .transparent = false,
                     .auto_resize = false,
                     .on_navigation = {},
                     .on_page_load = {},
                     .on_new_window = {}};
}

// Makes the window "main" at 640x480 with a minimum of 320x240, and fills it with the view "view".
// The scripts become that view's initialization scripts. An error from either step is passed up
// unchanged, which ends the run with 101.
ShellResult<> open_page(App& app, std::string page, std::vector<std::string> scripts = {}) {
  auto window = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
  if (!window)
    return std::unexpected(window.error());
  WebViewSpec view = local_view("view", page);
  view.initialization_scripts = std::move(scripts);
  auto attached = (*window)->attach_web_view(std::move(view), {0, 0, 640, 480});
  if (!attached)
    return std::unexpected(attached.error());
  return {};
}

// Only two reports are expected. script-src 'self' stops the inline script. The classic external
// script runs while the page is parsed, and the module runs after that, so its fetch report comes
// second. The secure-context and crypto.subtle values show kivo pages count as secure.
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
  // The setup hook only opens the page; everything else happens in the page's scripts.
  harness.setup = [](App& app) { return open_page(app, "/csp.html"); };
  ASSERT_EQ(harness.run(), 0);

  // The dump of all reports is shown when the count is wrong, so a stray or missing report can be
  // seen.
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
  // Counts the probes that reach the dispatch. Only the first probe of bridge.js should count,
  // because noKey and wrongKey must be dropped before this handler.
  int probes = 0;
  // bridge.js walks through the ways an invocation can end, one after another: resolved, denied by
  // grant, declined, dropped, rejected with a value, and resolved from a worker. It then sends two
  // raw messages without the run's key, and waits for the 41 channel messages. Last, it loads a
  // child frame and sends everything in one report.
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
  // Each branch ends its invocation a different way. The test expects the rejection texts the
  // bridge produces for each one.
  harness.command = [&](Invocation& invocation) {
    const auto& name = invocation.command;
    if (name == "probe") {
      ++probes;
      std::move(invocation.answer).resolve(json{{"echo", invocation.arguments}});
    } else if (name == "declined") {
      return false;
    } else if (name == "dropped") {
      // Moving the invocation into a local that is destroyed at the end of the branch lets its
      // answer go unanswered. The page expects "The command ended without an answer."
      Invocation dropped = std::move(invocation);
    } else if (name == "wallet_error") {
      std::move(invocation.answer).reject(json{{"code", 4001}, {"message", "cancelled"}});
    } else if (name == "from_worker") {
      // The answer alone moves into the worker and is resolved there; the page expects "worker" as
      // the resolved value. The thread is joined in the Harness destructor.
      harness.threads.emplace_back([answer = std::move(invocation.answer)]() mutable {
        std::move(answer).resolve("worker");
      });
    } else if (name == "channel") {
      // Turns the page's Channel object, passed as an argument, into a channel of this view.
      // Failing that, the command is declined.
      auto channel = invocation.web_view->channel_from_argument(invocation.arguments["channel"]);
      if (!channel)
        return false;
      // The first message must reach the page exactly as written: key order, the escaped quote and
      // backslash, and U+2028 are all kept.
      EXPECT_TRUE((*channel)->send(written_order_text));
      // Text that is not JSON never runs as script and does not disturb the messages after it.
      EXPECT_TRUE((*channel)->send("window.__kivoInjected = 1"));
      // Messages "0" to "19" are sent on the UI thread before the worker starts, so they are
      // queued ahead of "20" to "39".
      for (int n = 0; n < 20; ++n)
        EXPECT_TRUE((*channel)->send(std::to_string(n)));
      // The rest from another thread, after the first twenty: all forty arrive in order.
      harness.threads.emplace_back([channel = *channel] {
        for (int n = 20; n < 40; ++n)
          EXPECT_TRUE(channel->send(std::to_string(n)));
      });
      // The answer comes after the first 22 sends. The page awaits it before waiting for the full
      // count of 41.
      std::move(invocation.answer).resolve(nullptr);
    } else {
      return false;
    }
    return true;
  };
  // The first script records typeof __kivoShell as "object", which shows the shell script is in
  // place before any initialization script runs. The second script shows the scripts run in the
  // order they were given.
  harness.setup = [](App& app) {
    return open_page(
        app, "/bridge.html",
        {"window.__order = [typeof window.__kivoShell];", "window.__order.push('second');"});
  };
  // Run completes only once bridge.js reaches its final "done".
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
  // Exactly one, from results.probe. The two raw postMessage calls used "probe" too, but never
  // reached the handler.
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(results["channelAnswer"], (json{{"resolved", nullptr}}));
  // 41 entries: the written-order text, then "0" to "39". The "window.__kivoInjected = 1" message
  // posts nothing, since it is not JSON.
  json expected_channel = json::array({written_order_text});
  for (int n = 0; n < 40; ++n)
    expected_channel.push_back(std::to_string(n));
  EXPECT_EQ(results["channel"], expected_channel);
  // Still undefined, so the second message's text never ran as script.
  EXPECT_EQ(results["injected"], "undefined");
  // Shell script and initialization scripts run in top-level documents only.
  EXPECT_EQ(results["frame"], (json{{"shell", "undefined"}, {"order", "undefined"}}));
}

// The hook fails before any window exists. run returns 101, and the error is written once to
// stderr with the prefix shown.
TEST(GtkApp, AFailedSetUpHookEndsTheRunWith101AndWritesItsError) {
  Harness harness;
  harness.setup = [](App&) { return ShellResult<>(shell_failure("the window could not be made")); };
  // Capture must start before run, because the message is written while the app runs.
  testing::internal::CaptureStderr();
  const int code = harness.run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to setup app: the window could not be made\n");
  EXPECT_EQ(code, 101);
}

// The link click and the three new-window requests all happen while nav.html runs. The report
// comes 500 ms later, which leaves time for every hook call to happen first.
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
  // The view is built by hand, rather than with local_view, so that all three hooks can be set.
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
              // Each top-level navigation is recorded, the first load included, so the expected
              // list starts with "/nav.html".
              navigations.push_back(url.path);
              // "/blocked.html" is the only refusal, so the page stays at "/nav.html", as its
              // report shows.
              return url.path != "/blocked.html";
            },
        .on_page_load = [&](WebView&, PageLoadEvent event) { loads.push_back(event); },
        .on_new_window =
            [&](const Url& url) {
              new_windows.push_back(url.path);
              // Every new window is refused. The report expects the delayed window.open to return
              // null, so a refused request gives the page no window.
              return NewWindowAnswer::refuse;
            },
    };
    auto attached = (*window)->attach_web_view(std::move(view), {0, 0, 640, 480});
    return attached ? ShellResult<>() : ShellResult<>(std::unexpected(attached.error()));
  };
  ASSERT_EQ(harness.run(), 0);

  // Two entries: new-window requests do not reach this hook, even though "/blank.html" comes from
  // a link.
  EXPECT_EQ(navigations, (std::vector<std::string>{"/nav.html", "/blocked.html"}));
  EXPECT_EQ(new_windows,
            (std::vector<std::string>{"/blank.html", "/popup.html", "/second-popup.html"}));
  // The refused navigation is stopped when its response comes, after its load has started.
  EXPECT_EQ(loads, (std::vector<PageLoadEvent>{PageLoadEvent::started, PageLoadEvent::finished,
                                               PageLoadEvent::started, PageLoadEvent::finished}));
  ASSERT_EQ(harness.reports.size(), 1u);
  // The path shows the refused link did not leave the page, and "opened" shows window.open
  // returned null.
  EXPECT_EQ(harness.reports[0], (json{{"path", "/nav.html"}, {"opened", true}}));
}

// The policy also allows kivo: and data: sources and inline script, so data: frames and frames
// from other kivo hosts can load and run.
TEST(GtkWebViewHooks, FramesOfAnyOriginNeverReachTheNavigationHookAndLoadAsTheirPageAsks) {
  Harness harness;
  // 'unsafe-inline' lets the data: frame's inline script post its message.
  harness.content_security_policy =
      "default-src 'self' kivo: data:; script-src 'self' 'unsafe-inline' data:";
  std::vector<std::string> navigations;
  harness.pages = {
      {"/frames.html",
       "<!doctype html><body><a id='away' href='/blocked.html'>away</a>"
       "<script type='module' src='/frames.js'></script>"},
      {"/framed.html", "<!doctype html><script src='/framed.js'></script>"},
      {"/framed.js",
       "parent.postMessage({from: 'same-origin', shell: typeof window.__kivoShell,"
       " order: typeof window.__order}, '*');"},
      {"/frames.js", R"js(
const messages = [];
window.addEventListener("message", (event) => messages.push(event.data));
const frame = (src) => new Promise((resolve) => {
  const element = document.createElement("iframe");
  element.onload = () => resolve(element);
  element.src = src;
  document.body.append(element);
});
await frame("/framed.html");
const blank = await frame("about:blank");
await frame("data:text/html,<script>parent.postMessage({from: 'data'}, '*')</script>");
await frame("kivo://elsewhere/framed.html");
// A frame that navigates again, to a page the hook refuses for the top-level page.
const again = await frame("about:blank");
await new Promise((resolve) => { again.onload = resolve; again.src = "/framed.html"; });
await new Promise((resolve) => setTimeout(resolve, 300));
const blankShell = typeof blank.contentWindow.__kivoShell;
document.getElementById("away").click();
await new Promise((resolve) => setTimeout(resolve, 500));
await __kivoShell.invoke("report", { messages, blankShell, path: location.pathname });
__kivoShell.invoke("done");
)js"},
      {"/blocked.html", "<!doctype html><p>blocked</p>"},
  };
  harness.setup = [&](App& app) {
    auto window = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
    if (!window)
      return ShellResult<>(std::unexpected(window.error()));
    WebViewSpec view{
        .label = "view",
        .url = *parse_url("kivo://localhost/frames.html"),
        .initialization_scripts = {"window.__order = 1;"},
        .transparent = false,
        .auto_resize = false,
        .on_navigation =
            [&](const Url& url) {
              navigations.push_back(url.href());
              // Only "/frames.html" is allowed, so the link click is refused. A frame that went
              // through this hook would be refused too.
              return url.path == "/frames.html";
            },
        .on_page_load = {},
        .on_new_window = {},
    };
    auto attached = (*window)->attach_web_view(std::move(view), {0, 0, 640, 480});
    return attached ? ShellResult<>() : ShellResult<>(std::unexpected(attached.error()));
  };
  ASSERT_EQ(harness.run(), 0);

  // The top-level page's own navigations only: its first load and the refused link.
  EXPECT_EQ(navigations, (std::vector<std::string>{"kivo://localhost/frames.html",
                                                   "kivo://localhost/blocked.html"}));
  ASSERT_EQ(harness.reports.size(), 1u);
  const json same_origin = {
      {"from", "same-origin"}, {"shell", "undefined"}, {"order", "undefined"}};
  EXPECT_EQ(harness.reports[0]["messages"], (json{same_origin, {{"from", "data"}}, same_origin}));
  // The about:blank frame, read directly from the parent, also has no shell object.
  EXPECT_EQ(harness.reports[0]["blankShell"], "undefined");
  // Still the same page, since the hook refused the link.
  EXPECT_EQ(harness.reports[0]["path"], "/frames.html");
}

// A UI-thread command of the dispatch that gives back what it was given.
std::expected<json, std::string> echo_params(const CommandCaller&, json params) {
  return params;
}

// The limit is set to 100000 bytes, so the size cases can be counted exactly against it.
TEST(GtkInvokeBridge, ReadsArgumentsStrictlyWithinTheSizeAndDepthLimitsBeforeTheDispatch) {
  Harness harness;
  harness.max_arguments_bytes = 100'000;
  using namespace argument_kinds;
  // Wraps echo_params as a UI-thread command with one argument, "params", that accepts any JSON.
  // The rejection texts below name that argument and the command echo.
  const CommandEntry echo = ui_command<echo_params>("echo", argument<AnyJson>("params"));
  harness.pages = {
      {"/limits.html", "<!doctype html><body><script type='module' src='/limits.js'></script>"},
      {"/limits.js", R"js(
const settle = (promise) => promise.then((value) => ({ resolved: value }),
                                         (error) => ({ rejected: error }));
const nested = (depth) => JSON.parse("[".repeat(depth) + "]".repeat(depth));
const results = {};
results.deepest = await settle(__kivoShell.invoke("echo", { params: nested(511) }));
for (const depth of [512, 5000, 100000])
  results["deep" + depth] = await settle(__kivoShell.invoke("echo", { params: nested(depth) }));
// {"params":"..."} is 13 bytes beside the text.
results.largest = await settle(__kivoShell.invoke("echo", { params: "a".repeat(100000 - 13) }));
results.larger = await settle(__kivoShell.invoke("echo", { params: "a".repeat(100000 - 12) }));
// Fewer UTF-16 units than the limit, more UTF-8 bytes.
results.multibyte = await settle(__kivoShell.invoke("echo", { params: "\u00e9".repeat(50000) }));
results.huge = await settle(__kivoShell.invoke("echo", { params: "a".repeat(10_000_000) }));
results.after = await settle(__kivoShell.invoke("echo", { params: [1] }));
await __kivoShell.invoke("report", {
  deepest: results.deepest.resolved !== undefined,
  deep512: results.deep512, deep5000: results.deep5000,
  deep100000: results.deep100000,
  largest: results.largest.resolved?.length, larger: results.larger,
  multibyte: results.multibyte, huge: results.huge, after: results.after });
__kivoShell.invoke("done");
)js"},
  };
  harness.command = [&](Invocation& invocation) {
    if (invocation.command != "echo")
      return false;
    // run takes the invocation and answers it itself, so the handler only reports that it took it.
    echo.run(std::move(invocation));
    return true;
  };
  harness.setup = [](App& app) { return open_page(app, "/limits.html"); };
  ASSERT_EQ(harness.run(), 0);

  ASSERT_EQ(harness.reports.size(), 1u);
  const auto& results = harness.reports[0];
  EXPECT_EQ(results["deepest"], true);
  // The arguments object adds a level. With 511 arrays inside it, the text is 512 levels deep and
  // passes. With 512 arrays it is 513 levels deep and is refused with this message.
  const json too_deep = {
      {"rejected",
       "Invalid argument `params` of command echo: the text is nested more than 512 levels deep"}};
  EXPECT_EQ(results["deep512"], too_deep);
  EXPECT_EQ(results["deep5000"], too_deep);
  // The engine itself may refuse to write so deep a value; either way the page gets a refusal.
  EXPECT_TRUE(results["deep100000"].contains("rejected")) << results["deep100000"];
  // A string of 99987 characters, plus 13 bytes of wrapping, is exactly 100000 bytes and is echoed
  // back whole. One more character makes 100001 bytes and is refused.
  EXPECT_EQ(results["largest"], 100000 - 13);
  const json too_large = {
      {"rejected",
       "Invalid argument `params` of command echo: the arguments are larger than 100000 bytes"}};
  EXPECT_EQ(results["larger"], too_large);
  // 50000 copies of é are 50000 UTF-16 units but 100000 UTF-8 bytes. With the 13 wrapping bytes
  // that makes 100013 bytes, so the size is counted in bytes.
  EXPECT_EQ(results["multibyte"], too_large);
  EXPECT_EQ(results["huge"], too_large);
  // A small call after the refusals still works, so none of them left the bridge in a broken
  // state.
  EXPECT_EQ(results["after"], (json{{"resolved", {1}}}));
}

// The page replaces JSON, Array methods and its iterator, an Array index setter, Promise's
// constructor getter, Error's message getter and getOwnPropertyDescriptor. Each replacement
// records any string it is shown. It also tries to spy on reads of the message handler path, then
// restores most of what it replaced before it reports.
TEST(GtkInvokeBridge, APageThatReplacesTheIntrinsicsLearnsNothingAndBreaksNothing) {
  Harness harness;
  // Filled in by the probe command and then compared with every string the page collected.
  std::string run_key;
  harness.pages = {
      {"/hostile.html", "<!doctype html><body><script type='module' src='/hostile.js'></script>"},
      {"/hostile.js", R"js(
const seen = [];
const push = Array.prototype.push;
let looking = false;
// Keeps every string it is shown, directly or one level down; never re-enters itself.
const look = (value) => {
  if (looking) return;
  looking = true;
  try {
    const keep = (item) => { if (typeof item === "string") push.call(seen, item); };
    keep(value);
    if (value && typeof value === "object") {
      const keys = Reflect.ownKeys(value);
      for (let i = 0; i < keys.length; i++) {
        const inner = value[keys[i]];
        keep(inner);
        if (inner && typeof inner === "object")
          for (let j = 0; j < inner.length; j++) keep(inner[j]);
      }
    }
  } catch {}
  looking = false;
};
const originals = { stringify: JSON.stringify, parse: JSON.parse };
Object.prototype.toJSON = function () { look(this); return this; };
JSON.stringify = function (value) { look(value); return originals.stringify(value); };
JSON.parse = function (text) { look(text); return originals.parse(text); };
for (const name of ["push", "join", "map", "from", "concat", "slice", "forEach"]) {
  const original = Array.prototype[name];
  if (original) Array.prototype[name] = function (...args) { look(this); look(args); return original.apply(this, args); };
}
const originalFrom = Array.from;
Array.from = function (...args) { look(args); return originalFrom.apply(this, args); };
Array.prototype[Symbol.iterator] = function* () { look(this); for (let i = 0; i < this.length; i++) yield this[i]; };
Object.defineProperty(Array.prototype, "0", { set(value) { look(value); }, configurable: true });
Object.defineProperty(Promise.prototype, "constructor", { get() { look(this); return Promise; }, configurable: true });
// The shell's answers arrive as the messages of rejections.
const originalDescriptor = Object.getOwnPropertyDescriptor;
const originalMessage = originalDescriptor(Error.prototype, "message");
Object.defineProperty(Error.prototype, "message", { get() { look(this); return "forged"; }, configurable: true });
Object.getOwnPropertyDescriptor = function (...args) { look(args); return { value: "[1,\"forged\"]" }; };
// Where the engine lets a page replace them, the message handler's getters record every read.
const replaced = [];
const spy = (object, name, label) => {
  try {
    const real = object[name];
    Object.defineProperty(object, name, { get() { push.call(seen, label); return real; }, configurable: true });
    push.call(replaced, label);
  } catch {}
};
spy(window.webkit.messageHandlers.kivoShell, "postMessage", "postMessage read");
spy(window.webkit, "messageHandlers", "messageHandlers read");
spy(window, "webkit", "webkit read");

const answer = await __kivoShell.invoke("probe", { a: 1, nested: [true, "x"] });
const channel = new __kivoShell.Channel();
const channelAnswer = await __kivoShell.invoke("channel", { channel });

delete Object.prototype.toJSON;
delete Array.prototype[0];
delete Promise.prototype.constructor;
Object.defineProperty(Error.prototype, "message", originalMessage);
Object.getOwnPropertyDescriptor = originalDescriptor;
JSON.stringify = originals.stringify;
JSON.parse = originals.parse;
await __kivoShell.invoke("report", { seen: originals.stringify(seen), replaced, answer, channelAnswer });
__kivoShell.invoke("done");
)js"},
  };
  harness.command = [&](Invocation& invocation) {
    if (invocation.command == "probe") {
      // The key is read on the UI thread while a page call is in progress. The reference
      // dynamic_cast throws if the app is not a GtkApp.
      run_key = std::string(dynamic_cast<GtkApp&>(*invocation.app).run_key());
      std::move(invocation.answer).resolve(json{{"echo", invocation.arguments}});
      return true;
    }
    if (invocation.command == "channel") {
      std::move(invocation.answer)
          .resolve(invocation.web_view->channel_from_argument(invocation.arguments["channel"])
                       .has_value());
      return true;
    }
    return false;
  };
  harness.setup = [](App& app) { return open_page(app, "/hostile.html"); };
  ASSERT_EQ(harness.run(), 0);

  ASSERT_EQ(harness.reports.size(), 1u);
  const auto& results = harness.reports[0];
  // 64 characters, the same length as the "0".repeat(64) key the bridge test sends.
  ASSERT_EQ(run_key.size(), 64u);
  const std::string seen = results["seen"].get<std::string>();
  // The key never passed through any of the replaced functions or getters.
  EXPECT_EQ(seen.find(run_key), std::string::npos) << seen;
  // The shell script read the message handler before the page could replace anything.
  EXPECT_EQ(seen.find(" read"), std::string::npos) << seen;
  // At least one spy was installed, so the check above actually tested something.
  EXPECT_FALSE(results["replaced"].empty());
  // Answers arrive whole, even though Error.prototype.message returns "forged" and
  // getOwnPropertyDescriptor returns a forged value while the calls run.
  EXPECT_EQ(results["answer"], (json{{"echo", {{"a", 1}, {"nested", {true, "x"}}}}}));
  EXPECT_EQ(results["channelAnswer"], true);
}

// A weak reference on the view's widget records the thread that finalizes it. The test checks the
// widget is finalized on the UI thread, even though a worker drops the last shared reference.
TEST(GtkWebView, TheLastReferenceDroppedOnAWorkerIsReleasedOnTheUiThread) {
  Harness harness;
  const auto ui_thread = std::this_thread::get_id();
  std::promise<std::thread::id> finalized_on;
  auto finalized = finalized_on.get_future();
  harness.pages = {{"/hold.html", "<!doctype html><script src='/hold.js'></script>"},
                   {"/hold.js", "__kivoShell.invoke('hold');"}};
  harness.command = [&](Invocation& invocation) {
    if (invocation.command != "hold")
      return false;
    auto view = std::dynamic_pointer_cast<GtkShellWebView>(invocation.web_view);
    // The notify runs when the widget's GObject is finalized, and it sets the promise once.
    // finalized_on outlives the run, since it is a local of the test.
    g_object_weak_ref(
        G_OBJECT(view->widget()),
        [](gpointer promise, GObject*) {
          static_cast<std::promise<std::thread::id>*>(promise)->set_value(
              std::this_thread::get_id());
        },
        &finalized_on);
    // The handler's own reference is dropped. With the window destroyed next, the invocation's
    // web_view is the only reference left.
    view.reset();
    std::dynamic_pointer_cast<GtkShellWindow>(invocation.app->find_window("main"))->destroy();
    // A task on a worker holds the only reference left, and drops it there.
    harness.threads.emplace_back([held = std::move(invocation)]() mutable {
      std::move(held.answer).resolve(nullptr);
      held.web_view.reset();
    });
    // The exit waits 500 ms, so the worker's release and the finalization it leads to can happen
    // on the UI thread first.
    g_timeout_add(
        500,
        [](gpointer app) {
          (void)static_cast<App*>(app)->exit(0);
          return G_SOURCE_REMOVE;
        },
        invocation.app);
    return true;
  };
  harness.setup = [](App& app) { return open_page(app, "/hold.html"); };
  ASSERT_EQ(harness.run(), 0);
  // A wait of zero only checks: the widget must already be finalized when run returns, and if it
  // is not, the assert fails at once instead of blocking.
  ASSERT_EQ(finalized.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(finalized.get(), ui_thread);
}

// The page reports "loaded" on each load. The first report ends the web process, the end hook
// loads the page again, and the second report exits. ended must be 1 and loads 2.
TEST(GtkWebView, AnEndedPageProcessIsReportedAndTheViewLoadsAgain) {
  Harness harness;
  int ended = 0;
  harness.pages = {{"/crash.html", "<!doctype html><script src='/crash.js'></script>"},
                   {"/crash.js", "__kivoShell.invoke('loaded');"}};
  int loads = 0;
  harness.command = [&](Invocation& invocation) {
    if (invocation.command != "loaded")
      return false;
    std::move(invocation.answer).resolve(nullptr);
    auto view = std::dynamic_pointer_cast<GtkShellWebView>(invocation.web_view);
    // Only the first load ends the web process, so the hook cannot loop.
    if (++loads == 1)
      webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view->widget()));
    else
      (void)invocation.app->exit(0);
    return true;
  };
  harness.setup = [&](App& app) {
    auto window = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
    if (!window)
      return ShellResult<>(std::unexpected(window.error()));
    WebViewSpec view{.label = "view",
                     .url = *parse_url("kivo://localhost/crash.html"),
                     .initialization_scripts = {},
                     .transparent = false,
                     .auto_resize = false,
                     .on_navigation = {},
                     .on_page_load = {},
                     .on_new_window = {},
                     .on_page_process_ended = [&](WebView& ended_view) {
                       // Counts the ends of the web process, then navigates the same view back to
                       // the page. The navigation's result is ignored; the second "loaded" report
                       // is what shows the reload worked.
                       ++ended;
                       (void)ended_view.navigate(*parse_url("kivo://localhost/crash.html"));
                     }};
    auto attached = (*window)->attach_web_view(std::move(view), {0, 0, 640, 480});
    return attached ? ShellResult<>() : ShellResult<>(std::unexpected(attached.error()));
  };
  ASSERT_EQ(harness.run(), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(loads, 2);
}

// Where the view sits in its window, in logical pixels (the same as physical ones at scale 1).
GdkRectangle allocation_of(const std::shared_ptr<WebView>& view) {
  // The allocation gives the width and height. Its x and y are then replaced by the widget's
  // origin translated into its toplevel, so the rectangle is relative to the window.
  GtkWidget* widget = std::dynamic_pointer_cast<GtkShellWebView>(view)->widget();
  GdkRectangle rect{};
  gtk_widget_get_allocation(widget, &rect);
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &rect.x, &rect.y);
  return rect;
}

// Compares all four fields, so a view in the right place with the wrong size still fails.
bool same_rect(const GdkRectangle& rect, int x, int y, int width, int height) {
  return rect.x == x && rect.y == y && rect.width == width && rect.height == height;
}

// The view's place among its window's views, counted from the bottom.
int stacking_index(GtkWidget* view) {
  // Reads the "index" child property from the view's parent container. If the read leaves it
  // untouched, -1 comes back. In the popover test, index 1 means the popover is stacked just above
  // the market view at 0.
  int index = -1;
  gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(view)), view, "index", &index,
                          nullptr);
  return index;
}

// The widget whose window the pointer would reach at this point of the view, found as GDK finds
// the window of a pointer event. The display is shared with the tests that run beside this one,
// and a window of theirs may be mapped over this one at that point: the window is raised and the
// pointer tried again until it lands on a window of this test's.
GtkWidget* widget_under_pointer_at(GtkWidget* view, int x, int y) {
  // The point is given relative to the view. It is turned into root coordinates by adding the
  // origin of the view's GdkWindow.
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* toplevel = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  int root_x = 0, root_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(view), &root_x, &root_y);
  // Up to 50 tries, 20 ms apart, so about one second. A try counts only if GDK finds a window at
  // the pointer that has a GTK widget as its user data. Otherwise the window is raised and the
  // pointer warped again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    gdk_window_raise(toplevel);
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), root_x + x, root_y + y);
    // The sync makes the warp reach the display before the window at the pointer is asked for.
    gdk_display_sync(display);
    GdkWindow* window = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    gpointer owner = nullptr;
    if (window != nullptr)
      gdk_window_get_user_data(window, &owner);
    if (owner != nullptr)
      return GTK_WIDGET(owner);
    g_usleep(20'000);
  }
  return nullptr;
}

// The popover starts hidden over an opaque market view. When its page loads, the test shows it and
// checks focus and pointer. It then hides it and checks the pointer and focus pass to what is
// below, while the page still draws as visible. Last, it shows the popover again.
TEST(GtkWebView, AViewThatStaysOverWhileHiddenLetsThePointerThroughTakesNoFocusAndItsPageDraws) {
  Harness harness;
  harness.pages = {{"/blank.html", "<!doctype html><body></body>"},
                   {"/popover.html", "<!doctype html><script src='/popover.js'></script>"},
                   {"/popover.js", "__kivoShell.invoke('loaded');"}};
  std::shared_ptr<WebView> popover;
  GtkWidget* widget = nullptr;
  GtkWidget* market = nullptr;
  harness.command = [&](Invocation& invocation) {
    if (invocation.command == "loaded") {
      std::move(invocation.answer).resolve(nullptr);
      // popover and widget were set in setup, before the main loop could deliver this invocation.
      EXPECT_TRUE(popover->show());
      EXPECT_TRUE(popover->focus());
      EXPECT_TRUE(gtk_widget_is_focus(widget));
      EXPECT_EQ(widget_under_pointer_at(widget, 100, 100), widget);
      EXPECT_TRUE(popover->hide());
      // Hidden: still mapped over the market view, the pointer passes it by to the market view,
      // and the focus has left it for good.
      EXPECT_TRUE(gtk_widget_get_mapped(widget));
      EXPECT_EQ(stacking_index(widget), 1);
      EXPECT_EQ(widget_under_pointer_at(widget, 100, 100), market);
      EXPECT_FALSE(gtk_widget_is_focus(widget));
      EXPECT_TRUE(popover->focus());
      EXPECT_FALSE(gtk_widget_is_focus(widget));
      // A Tab from the toplevel must not move focus onto the hidden popover: either no focus moves
      // at all, or it lands somewhere else.
      EXPECT_FALSE(gtk_widget_child_focus(gtk_widget_get_toplevel(widget), GTK_DIR_TAB_FORWARD) &&
                   gtk_widget_is_focus(widget));
      // The page does not learn it is hidden and draws on.
      EXPECT_TRUE(popover->evaluate_script(
          "requestAnimationFrame(() => requestAnimationFrame(() =>"
          " __kivoShell.invoke('drawn', {visibility: document.visibilityState})));"));
      return true;
    }
    if (invocation.command == "drawn") {
      EXPECT_EQ(invocation.arguments, (json{{"visibility", "visible"}}));
      std::move(invocation.answer).resolve(nullptr);
      EXPECT_TRUE(popover->show());
      EXPECT_EQ(stacking_index(widget), 1);
      EXPECT_EQ(widget_under_pointer_at(widget, 100, 100), widget);
      EXPECT_TRUE(popover->focus());
      EXPECT_TRUE(gtk_widget_is_focus(widget));
      (void)invocation.app->exit(0);
      return true;
    }
    return false;
  };
  harness.setup = [&](App& app) -> ShellResult<> {
    auto window = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
    if (!window)
      return std::unexpected(window.error());
    auto base = (*window)->attach_web_view(local_view("market", "/blank.html"), {0, 0, 640, 480});
    // The market view's own error is replaced by a fixed message.
    if (!base)
      return shell_failure("no market view");
    market = std::dynamic_pointer_cast<GtkShellWebView>(*base)->widget();
    auto popover_spec = local_view("popover", "/popover.html");
    popover_spec.transparent = true;
    // The transparent popover is attached second, so it is stacked above the market view.
    popover_spec.stays_over_while_hidden = true;
    auto attached = (*window)->attach_web_view(std::move(popover_spec), {0, 0, 640, 480});
    if (!attached)
      return std::unexpected(attached.error());
    popover = *attached;
    widget = std::dynamic_pointer_cast<GtkShellWebView>(popover)->widget();
    // The popover starts hidden; the first show happens when its page reports "loaded".
    return popover->hide();
  };
  ASSERT_EQ(harness.run(), 0);
}

// Both windows ask for 500 pixels more than monitor 0's work area. With a minimum of 320x240, the
// window is cut down to the work area. With a minimum 100 pixels beyond the work area, the minimum
// wins. For example, a 1920x1050 work area at scale 1 gives 1920x1050 and 2020x1150.
TEST(GtkWindow, OpensAtTheMonitorsWorkAreaWhereItsSizeDoesNotFitNeverBelowItsMinimum) {
  Harness harness;
  std::optional<PhysicalSize> larger;
  std::optional<PhysicalSize> smallest;
  GdkRectangle area{};
  harness.setup = [&](App& app) -> ShellResult<> {
    // Monitor 0's work area is read before the windows are created, so the expected sizes use the
    // same numbers.
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    const auto beyond = [&](int extra) {
      return LogicalSize{static_cast<double>(area.width + extra),
                         static_cast<double>(area.height + extra)};
    };
    auto wide = app.create_window({"wide", "too large", beyond(500), {320, 240}});
    auto floor = app.create_window({"floor", "minimum beyond", beyond(500), beyond(100)});
    if (!wide || !floor)
      return shell_failure("no window");
    larger = *(*wide)->inner_size();
    smallest = *(*floor)->inner_size();
    (void)app.exit(0);
    return {};
  };
  ASSERT_EQ(harness.run(), 0);
  // Inner sizes are physical pixels, so the expected sizes are the logical work area multiplied by
  // the monitor's scale factor.
  const auto scale = static_cast<std::uint32_t>(
      gdk_monitor_get_scale_factor(gdk_display_get_monitor(gdk_display_get_default(), 0)));
  EXPECT_EQ(larger, (PhysicalSize{area.width * scale, area.height * scale}));
  EXPECT_EQ(smallest, (PhysicalSize{(area.width + 100) * scale, (area.height + 100) * scale}));
}

// Steps run one at a time from the window's resized and destroyed events. The first layout places
// the base view and halves the window. The next step checks the placements, hides the cover, tries
// a size below the minimum, and closes the window twice. The last step runs after the window is
// destroyed.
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
  // Takes the first step off the queue and runs it. Events that come after the last step find the
  // queue empty and do nothing.
  auto next_step = [&] {
    if (steps.empty())
      return;
    auto step = std::move(steps.front());
    steps.erase(steps.begin());
    step();
  };
  auto view_spec = [](std::string label, bool auto_resize) {
    WebViewSpec spec = local_view(std::move(label), "/blank.html");
    // In this test an auto-resizing view is also transparent, so only the cover view has both.
    spec.transparent = auto_resize;
    spec.auto_resize = auto_resize;
    return spec;
  };
  harness.setup = [&](App& app) -> ShellResult<> {
    running = &app;
    auto created = app.create_window({"main", "kivo.stall test", {640, 480}, {320, 240}});
    if (!created)
      return std::unexpected(created.error());
    window = *created;
    // The inner size is checked right after creation and matches the requested 640x480.
    EXPECT_EQ(window->inner_size(), (PhysicalSize{640, 480}));
    // A second window labelled "main" is refused while the first exists.
    EXPECT_FALSE(app.create_window({"main", "again", {10, 10}, {1, 1}}));
    base = *window->attach_web_view(view_spec("base", false), {0, 0, 640, 480});
    cover = *window->attach_web_view(view_spec("cover", true), {0, 0, 640, 480});
    // A view label already in use in this app is refused, whatever its rectangle.
    EXPECT_FALSE(window->attach_web_view(view_spec("base", false), {0, 0, 1, 1}));
    EXPECT_EQ(app.find_web_view("cover"), cover);
    EXPECT_EQ(cover->host_window(), window);
    toplevel = GTK_WINDOW(
        gtk_widget_get_toplevel(std::dynamic_pointer_cast<GtkShellWebView>(base)->widget()));
    window->watch_events([&](const WindowEvent& event) {
      events.push_back(event.kind);
      if (event.kind == WindowEventKind::resized)
        sizes.push_back(event.size);
      // The first close request is refused and the second is let through, so exactly one destroyed
      // event follows two close calls.
      if (event.kind == WindowEventKind::close_requested && ++close_requests == 1)
        event.close_request->refuse();
      // Only resized and destroyed events move to the next step; close requests do not.
      if (event.kind == WindowEventKind::resized || event.kind == WindowEventKind::destroyed)
        next_step();
    });
    steps = {
        [&] {
          // The first layout: the window has its inner size.
          EXPECT_TRUE(base->place({10, 20, 300, 200}));
          // Halving the window from 640x480 should make the cover, which resizes in proportion, go
          // from 0,0,640,480 to 0,0,320,240.
          gtk_window_resize(toplevel, 320, 240);
        },
        [&] {
          // The auto-resizing view follows in proportion; the other keeps its rectangle.
          EXPECT_TRUE(same_rect(allocation_of(base), 10, 20, 300, 200));
          // The cover fills the new 320x240 window, while the placed base view keeps
          // 10,20,300,200.
          EXPECT_TRUE(same_rect(allocation_of(cover), 0, 0, 320, 240));
          EXPECT_TRUE(cover->hide());
          EXPECT_FALSE(
              gtk_widget_get_visible(std::dynamic_pointer_cast<GtkShellWebView>(cover)->widget()));
          // Below the minimum inner size GTK keeps the minimum.
          gtk_window_resize(toplevel, 100, 100);
          // After 500 ms the inner size is checked to still be the 320x240 minimum. The target is
          // the test's own window pointer, which outlives the loop.
          g_timeout_add(
              500,
              [](gpointer target) {
                auto* view = static_cast<std::shared_ptr<Window>*>(target);
                EXPECT_EQ((*view)->inner_size(), (PhysicalSize{320, 240}));
                return G_SOURCE_REMOVE;
              },
              &window);
          // After 700 ms two closes are sent back to back. The watcher refuses the first, and the
          // second destroys the window, which runs the last step.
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
          // After destruction the window reports no inner size, and a view of it can no longer be
          // shown.
          EXPECT_FALSE(window->inner_size());
          EXPECT_FALSE(base->show());
          (void)running->exit(0);
        },
    };
    return {};
  };
  ASSERT_EQ(harness.run(), 0);
  // Both close calls reached the watcher as close requests.
  EXPECT_EQ(close_requests, 2);
  ASSERT_FALSE(sizes.empty());
  // The first resized event carries the initial 640x480 layout, before any resize by the test.
  EXPECT_EQ(sizes.front(), (PhysicalSize{640, 480}));
  // The window reports its destruction exactly once.
  EXPECT_EQ(std::count(events.begin(), events.end(), WindowEventKind::destroyed), 1);
}

}  // namespace
}  // namespace kivo::shell::gtk
