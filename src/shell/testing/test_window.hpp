// A window of the testing backend. The test sets its state and fires its events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/testing/failure_switches.hpp"
#include "shell/testing/manual_ui_thread.hpp"
#include "shell/testing/test_page_channel.hpp"
#include "shell/window.hpp"

namespace kivo::shell::testing {

class TestApp;
class TestWebView;

enum class WindowOperation {
  attach_web_view,
  inner_size,
  scale_factor,
  is_minimized,
  is_visible,
  is_focused,
  unminimize,
  show,
  focus,
  set_capture_excluded,
};

class TestWindow final : public Window, public std::enable_shared_from_this<TestWindow> {
 public:
  TestWindow(WindowSpec spec, TestApp& app, ManualUiThread& ui);

  const std::string& label() const override;
  // The new view's first load is queued on the UI thread, as a real engine loads asynchronously.
  ShellResult<std::shared_ptr<WebView>> attach_web_view(WebViewSpec spec,
                                                        PhysicalRect rect) override;
  void watch_events(std::function<void(const WindowEvent&)> handler) override;
  ShellResult<PhysicalSize> inner_size() const override;
  ShellResult<double> scale_factor() const override;
  ShellResult<bool> is_minimized() const override;
  ShellResult<bool> is_visible() const override;
  ShellResult<bool> is_focused() const override;
  ShellResult<> unminimize() override;
  ShellResult<> show() override;
  ShellResult<> focus() override;
  ShellResult<> set_capture_excluded(bool excluded) override;

  // Gives every event handler this event.
  void fire(const WindowEvent& event);
  void fire(WindowEventKind kind);
  // Sets the inner size, lets auto-resizing views follow, then fires "resized".
  void fire_resized(PhysicalSize size);
  // Sets the focus state, then fires "focus_changed".
  void fire_focus_changed(bool focused);
  // Fires "close_requested"; true when no handler refused the close.
  bool fire_close_requested();

  void set_inner_size(PhysicalSize size) { inner_size_ = size; }
  void set_scale_factor(double scale) { scale_factor_ = scale; }
  void set_minimized(bool minimized) { minimized_ = minimized; }
  void set_visible(bool visible) { visible_ = visible; }
  void set_focused(bool focused) { focused_ = focused; }

  const WindowSpec& spec() const { return spec_; }
  bool capture_excluded() const { return capture_excluded_; }
  std::vector<std::shared_ptr<TestWebView>> web_views() const { return web_views_; }
  // Successful unminimize, show, focus and set_capture_excluded calls by name, in order.
  const std::vector<std::string>& calls() const { return calls_; }

  void fail(WindowOperation operation, bool failing = true);
  // Web views attached from now on fail this operation from their creation on.
  void fail_in_new_web_views(WebViewOperation operation) {
    new_view_failures_.push_back(operation);
  }

 private:
  ShellResult<> allowed(WindowOperation operation, std::string_view name) const;

  WindowSpec spec_;
  TestApp& app_;
  ManualUiThread& ui_;
  FailureSwitches<WindowOperation> failures_;
  std::vector<WebViewOperation> new_view_failures_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  std::vector<std::shared_ptr<TestWebView>> web_views_;
  PhysicalSize inner_size_;
  double scale_factor_ = 1.0;
  bool minimized_ = false;
  bool visible_ = true;
  bool focused_ = true;
  bool capture_excluded_ = false;
  std::vector<std::string> calls_;
};

}  // namespace kivo::shell::testing
