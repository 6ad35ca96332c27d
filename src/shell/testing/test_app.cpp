/*
 * Runs an App entirely inside the test: windows and web views are plain objects in a list,
 * invocations go straight through the spec's grant policy and invoke handler, and the run time
 * uses the virtual clock and a UI queue the test drains. Time moves only in advance_by, which
 * steps the clock from deadline to deadline and lets run_until_idle settle the pools, the UI queue
 * and due timers at each stop. UI-side operations record a test failure when called off the
 * constructing thread.
 */
#include "shell/testing/test_app.hpp"

#include <stdlib.h>

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace kivo::shell::testing {
namespace {

// mkdtemp replaces the trailing XXXXXX in place; on failure the root is empty, and the destructor
// then removes nothing.
std::filesystem::path make_temporary_root() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder";
    return {};
  }
  return pattern;
}

}  // namespace

// Members initialise in declaration order, so temporary_root_ exists before data_folder_ joins it,
// and ui_ and clock_ exist before the run time takes them. An empty identifier gives the folder
// name test.
TestApp::TestApp(AppSpec spec, TestAppOptions options)
    : spec_(std::move(spec)),
      clock_(std::make_shared<VirtualClock>()),
      temporary_root_(make_temporary_root()),
      data_folder_(temporary_root_ / (spec_.identifier.empty() ? "test" : spec_.identifier)),
      runtime_(std::make_unique<Runtime>(ui_, clock_, options.workers, options.blocking_threads)) {}

TestApp::~TestApp() {
  // The run time is released in the body, before the temporary folder is removed, so its tasks are
  // gone before the data folder is deleted.
  runtime_.reset();
  std::error_code ignored;
  if (!temporary_root_.empty())
    std::filesystem::remove_all(temporary_root_, ignored);
}

ShellResult<std::shared_ptr<Window>> TestApp::create_window(const WindowSpec& spec) {
  ui_.expect_current("App::create_window");
  // A switched-on failure wins over the duplicate-label check; labels stay unique among the listed
  // windows.
  if (auto ok = failures_.check(AppOperation::create_window, "create_window"); !ok)
    return std::unexpected(ok.error());
  if (find_window(spec.label))
    return shell_failure("a window with this label exists");
  auto window = std::make_shared<TestWindow>(spec, *this, ui_);
  windows_.push_back(window);
  return window;
}

std::shared_ptr<Window> TestApp::find_window(std::string_view label) const {
  return window(label);
}

std::shared_ptr<WebView> TestApp::find_web_view(std::string_view label) const {
  return find_test_web_view(label);
}

ShellResult<> TestApp::exit(int code) {
  ui_.expect_current("App::exit");
  if (auto ok = failures_.check(AppOperation::exit, "exit"); !ok)
    return ok;
  exit_code_ = code;
  return {};
}

ShellResult<> TestApp::restart(const std::filesystem::path& program) {
  ui_.expect_current("App::restart");
  if (auto ok = failures_.check(AppOperation::restart, "restart"); !ok)
    return ok;
  restarted_with_ = program;
  return {};
}

ShellResult<> TestApp::start() {
  if (!spec_.setup)
    return {};
  return spec_.setup(*this);
}

void TestApp::second_start(const std::vector<std::string>& arguments, const std::string& folder) {
  if (spec_.on_second_start)
    spec_.on_second_start(*this, arguments, folder);
}

std::shared_ptr<TestWindow> TestApp::window(std::string_view label) const {
  ui_.expect_current("finding a window");
  auto found = std::ranges::find_if(windows_, [&](const auto& w) { return w->label() == label; });
  return found == windows_.end() ? nullptr : *found;
}

std::shared_ptr<TestWebView> TestApp::web_view(std::string_view label) const {
  return find_test_web_view(label);
}

std::shared_ptr<TestWebView> TestApp::find_test_web_view(std::string_view label) const {
  ui_.expect_current("finding a web view");
  for (const auto& window : windows_) {
    for (const auto& view : window->web_views()) {
      if (view->label() == label)
        return view;
    }
  }
  return nullptr;
}

std::shared_ptr<TestWebView> TestApp::open_page(std::string_view label, std::string_view url) {
  // The window and its web view share the label and an 800 by 600 area; running until idle lets
  // the work that attaching queued happen before the view is looked up again, null when it is not
  // found.
  auto window = create_window(WindowSpec{std::string(label), std::string(label), {800, 600}, {}});
  if (!window) {
    ADD_FAILURE() << "cannot open a window " << label << ": " << window.error().message;
    return nullptr;
  }
  WebViewSpec spec;
  spec.label = label;
  spec.url = test_url(url);
  auto view = (*window)->attach_web_view(std::move(spec), PhysicalRect{0, 0, 800, 600});
  if (!view) {
    ADD_FAILURE() << "cannot open a web view " << label << ": " << view.error().message;
    return nullptr;
  }
  run_until_idle();
  return web_view(label);
}

void TestApp::destroy_window(std::string_view label) {
  auto gone = window(label);
  if (!gone) {
    ADD_FAILURE() << "no window " << label << " to destroy";
    return;
  }
  // Erased before the event fires, so handlers reacting to destroyed no longer find the window
  // through the app.
  std::erase(windows_, gone);
  gone->fire(WindowEventKind::destroyed);
}

AnswerProbe TestApp::invoke(TestWebView& view, std::string command, nlohmann::json arguments) {
  return dispatch(view, std::move(command), std::move(arguments), {}, false);
}

AnswerProbe TestApp::invoke_too_large(TestWebView& view, std::string command) {
  return dispatch(view, std::move(command), nullptr, "the arguments are larger than the limit",
                  true);
}

AnswerProbe TestApp::dispatch(TestWebView& view, std::string command, nlohmann::json arguments,
                              std::string unreadable_arguments, bool too_large) {
  ui_.expect_current("an invocation");
  AnswerProbe probe(command);
  // The answer's sink shares its record with the returned probe, so answers given later by tasks
  // still reach it.
  Invocation invocation{
      .command = command,
      .web_view = view.shared_from_this(),
      .app = this,
      .arguments = std::move(arguments),
      .answer = Answer(probe.sink()),
      .unreadable_arguments = std::move(unreadable_arguments),
      .arguments_too_large = too_large,
  };
  // With a grant policy, a page whose current URL cannot be read is refused like a page the policy
  // denies.
  if (spec_.policy.grant_allows) {
    auto page = view.current_url();
    if (!page || !spec_.policy.grant_allows(command, view.label(), *page)) {
      std::move(invocation.answer).reject("Command " + command + " is not allowed on this page.");
      return probe;
    }
  }
  // A handler leaves an invocation that is not one of its commands untouched.
  if (!spec_.invoke_handler || !spec_.invoke_handler(std::move(invocation)))
    std::move(invocation.answer).reject("Command " + command + " not found.");
  return probe;
}

AnswerProbe TestApp::invoke_text(TestWebView& view, std::string command,
                                 std::string_view arguments) {
  // Unreadable text fails the test but still invokes, with null arguments.
  auto parsed = json::parse(arguments);
  if (!parsed)
    ADD_FAILURE() << "the test's arguments are not JSON: " << arguments;
  return invoke(view, std::move(command), parsed.value_or(nullptr));
}

AnswerProbe TestApp::call(TestWebView& view, std::string command, nlohmann::json arguments) {
  auto probe = invoke(view, std::move(command), std::move(arguments));
  run_until_idle();
  return probe;
}

// Only UI work, work of the run time's pools and due deadlines revive one another, so once the
// pools have settled with the UI queue empty and nothing due, nothing moves until the test acts.
void TestApp::run_until_idle() {
  for (;;) {
    runtime_->wait_until_settled();
    if (ui_.run_pending())
      continue;
    // The run time's own timer thread may have fired a due wait a moment before this one looked;
    // its resumption is queued already, and the run time is not idle until that has run too.
    if (runtime_->fire_due_timers() || !runtime_->settled())
      continue;
    return;
  }
}

void TestApp::advance_by(Duration duration) {
  // For example, from 0 with deadlines at 3 s and 12 s, advancing by 10 s stops at 3 s to let that
  // deadline fire, finds 12 s beyond the target, then moves to 10 s and settles once more.
  const MonotonicTime target = clock_->now() + duration;
  for (;;) {
    run_until_idle();
    auto next = runtime_->next_deadline();
    if (!next || *next > target)
      break;
    // A deadline not after now needs no move; advancing only forward keeps the clock monotonic.
    if (*next > clock_->now())
      clock_->advance(*next - clock_->now());
  }
  // Work done on the way may have moved the clock past the target itself; it never goes back.
  if (target > clock_->now())
    clock_->advance(target - clock_->now());
  run_until_idle();
}

}  // namespace kivo::shell::testing
