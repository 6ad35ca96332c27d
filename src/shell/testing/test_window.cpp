/*
 * A test double for a window. Each native-facing call passes `allowed`, which checks for the UI
 * thread and a failure switch, while the test sets state through setters and raises events with
 * the `fire` family. `attach_web_view` creates a TestWebView that holds a weak pointer back to
 * this window, keeps it in web_views_, and queues its first load. Events reach handlers in
 * registration order. `fire_resized` rescales auto-resizing views before handlers run.
 */
#include "shell/testing/test_window.hpp"

#include <cmath>

#include "shell/testing/test_app.hpp"
#include "shell/testing/test_web_view.hpp"

namespace kivo::shell::testing {
namespace {

// Lives on fire_close_requested's stack, so a handler must not keep the pointer after its call
// returns.
class TestCloseRequest final : public CloseRequest {
 public:
  void refuse() override { refused = true; }
  bool refused = false;
};

}  // namespace

// The spec's size is rounded to the nearest pixel, so 1023.6 becomes 1024.
TestWindow::TestWindow(WindowSpec spec, TestApp& app, ManualUiThread& ui)
    : spec_(std::move(spec)),
      app_(app),
      ui_(ui),
      inner_size_{static_cast<std::uint32_t>(std::lround(spec_.inner_size.width)),
                  static_cast<std::uint32_t>(std::lround(spec_.inner_size.height))} {}

const std::string& TestWindow::label() const {
  return spec_.label;
}

// A failed call returns before any state change or calls_ entry.
ShellResult<> TestWindow::allowed(WindowOperation operation, std::string_view name) const {
  ui_.expect_current(std::string("Window::") + std::string(name));
  return failures_.check(operation, name);
}

ShellResult<std::shared_ptr<WebView>> TestWindow::attach_web_view(WebViewSpec spec,
                                                                  PhysicalRect rect) {
  if (auto ok = allowed(WindowOperation::attach_web_view, "attach_web_view"); !ok)
    return std::unexpected(ok.error());
  // The duplicate-label check runs before anything is created.
  if (app_.find_web_view(spec.label))
    return shell_failure("a web view with this label exists");
  // Copied before spec is moved into the view.
  std::string first_page = spec.url.href();
  auto view = std::make_shared<TestWebView>(std::move(spec), rect, weak_from_this(), ui_);
  // Switches apply before the view is returned, so the caller's first call on it can already fail.
  for (const WebViewOperation operation : new_view_failures_)
    view->fail(operation);
  web_views_.push_back(view);
  // The first load waits for the UI thread to run queued tasks, like any navigation.
  ui_.post([weak = std::weak_ptr(view), first_page] {
    if (auto alive = weak.lock())
      alive->load(first_page);
  });
  return view;
}

void TestWindow::watch_events(std::function<void(const WindowEvent&)> handler) {
  // Not covered by a failure switch.
  ui_.expect_current("Window::watch_events");
  handlers_.push_back(std::move(handler));
}

ShellResult<PhysicalSize> TestWindow::inner_size() const {
  if (auto ok = allowed(WindowOperation::inner_size, "inner_size"); !ok)
    return std::unexpected(ok.error());
  // The returned values are whatever the setters and fire methods last stored.
  return inner_size_;
}

ShellResult<double> TestWindow::scale_factor() const {
  if (auto ok = allowed(WindowOperation::scale_factor, "scale_factor"); !ok)
    return std::unexpected(ok.error());
  return scale_factor_;
}

ShellResult<bool> TestWindow::is_minimized() const {
  if (auto ok = allowed(WindowOperation::is_minimized, "is_minimized"); !ok)
    return std::unexpected(ok.error());
  return minimized_;
}

ShellResult<bool> TestWindow::is_visible() const {
  if (auto ok = allowed(WindowOperation::is_visible, "is_visible"); !ok)
    return std::unexpected(ok.error());
  return visible_;
}

ShellResult<bool> TestWindow::is_focused() const {
  if (auto ok = allowed(WindowOperation::is_focused, "is_focused"); !ok)
    return std::unexpected(ok.error());
  return focused_;
}

ShellResult<> TestWindow::unminimize() {
  if (auto ok = allowed(WindowOperation::unminimize, "unminimize"); !ok)
    return ok;
  minimized_ = false;
  calls_.emplace_back("unminimize");
  return {};
}

ShellResult<> TestWindow::show() {
  if (auto ok = allowed(WindowOperation::show, "show"); !ok)
    return ok;
  visible_ = true;
  calls_.emplace_back("show");
  return {};
}

ShellResult<> TestWindow::focus() {
  if (auto ok = allowed(WindowOperation::focus, "focus"); !ok)
    return ok;
  focused_ = true;
  calls_.emplace_back("focus");
  return {};
}

ShellResult<> TestWindow::set_capture_excluded(bool excluded) {
  if (auto ok = allowed(WindowOperation::set_capture_excluded, "set_capture_excluded"); !ok)
    return ok;
  capture_excluded_ = excluded;
  calls_.emplace_back("set_capture_excluded");
  return {};
}

void TestWindow::fire(const WindowEvent& event) {
  ui_.expect_current("a window event");
  // A handler may watch further events; those see only later events.
  auto handlers = handlers_;
  for (const auto& handler : handlers)
    handler(event);
}

void TestWindow::fire(WindowEventKind kind) {
  WindowEvent event{};
  event.kind = kind;
  fire(event);
}

void TestWindow::fire_resized(PhysicalSize size) {
  for (const auto& view : web_views_)
    view->follow_window_resize(inner_size_, size);
  inner_size_ = size;
  WindowEvent event{};
  event.kind = WindowEventKind::resized;
  event.size = size;
  fire(event);
}

void TestWindow::fire_focus_changed(bool focused) {
  // Set before handlers run, so a handler calling is_focused sees the new value.
  focused_ = focused;
  WindowEvent event{};
  event.kind = WindowEventKind::focus_changed;
  event.focused = focused;
  fire(event);
}

bool TestWindow::fire_close_requested() {
  TestCloseRequest request;
  WindowEvent event{};
  event.kind = WindowEventKind::close_requested;
  event.close_request = &request;
  fire(event);
  // Any single refusal blocks the close, because refuse only ever sets the flag.
  return !request.refused;
}

void TestWindow::fail(WindowOperation operation, bool failing) {
  failures_.set(operation, failing);
}

}  // namespace kivo::shell::testing
