// A web view of the testing backend. The test plays the page: it loads addresses, creates channels,
// and reads what native code did to the view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/testing/failure_switches.hpp"
#include "shell/testing/manual_ui_thread.hpp"
#include "shell/testing/test_page_channel.hpp"
#include "shell/web_view.hpp"

namespace kivo::shell::testing {

class TestWindow;

class TestWebView final : public WebView, public std::enable_shared_from_this<TestWebView> {
 public:
  TestWebView(WebViewSpec spec, PhysicalRect rect, std::weak_ptr<TestWindow> window,
              ManualUiThread& ui);

  const std::string& label() const override;
  std::shared_ptr<Window> host_window() const override;
  ShellResult<> place(PhysicalRect rect) override;
  ShellResult<> show() override;
  ShellResult<> hide() override;
  ShellResult<> focus() override;
  ShellResult<> set_covered(bool covered) override;
  // Queues the load on the UI thread, as a real engine loads asynchronously.
  ShellResult<> navigate(const Url& url) override;
  ShellResult<Url> current_url() const override;
  ShellResult<> evaluate_script(std::string_view script) override;
  ShellResult<std::shared_ptr<PageChannel>> channel_from_argument(
      const nlohmann::json& argument) override;

  // The page or the user goes to this address now: the navigation hook decides, then the page-load
  // hook sees the load start and finish. False when the hook cancelled the navigation.
  bool load(std::string_view url);
  // The page now shows this address without a navigation (as after history.pushState).
  void set_page_url(std::string_view url);
  // The page asks for a new window (window.open, a link with a target).
  NewWindowAnswer request_new_window(std::string_view url);
  // The engine process of the page ends (a crash): the page's channels die with it.
  void end_page_process();
  // A channel object created by the page now shown; it dies with that page.
  ChannelProbe create_channel();

  const WebViewSpec& spec() const { return spec_; }
  std::shared_ptr<TestWindow> test_window() const { return window_.lock(); }
  PhysicalRect rect() const { return rect_; }
  bool visible() const { return visible_; }
  bool focused() const { return focused_; }
  bool covered() const { return covered_; }
  // Scripts run by evaluate_script, in order.
  const std::vector<std::string>& scripts() const { return scripts_; }
  // Addresses that native code asked this view to navigate to, in order.
  const std::vector<Url>& navigation_requests() const { return navigation_requests_; }
  // Successful place, show, hide, focus and navigate calls by name, in order.
  const std::vector<std::string>& calls() const { return calls_; }

  void fail(WebViewOperation operation, bool failing = true);

  // Used by the window: follows a resize when its WebViewSpec asks for auto_resize.
  void follow_window_resize(PhysicalSize from, PhysicalSize to);

 private:
  ShellResult<> allowed(WebViewOperation operation, std::string_view name) const;
  void commit_page(Url url);

  WebViewSpec spec_;
  PhysicalRect rect_;
  std::weak_ptr<TestWindow> window_;
  ManualUiThread& ui_;
  std::shared_ptr<FailureSwitches<WebViewOperation>> failures_;
  Url page_;
  bool visible_ = true;
  bool focused_ = false;
  bool covered_ = false;
  std::vector<std::string> scripts_;
  std::vector<Url> navigation_requests_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<ChannelRecord>> page_channels_;
};

// Parses a URL a test wrote; a test failure when it does not parse.
Url test_url(std::string_view text);

}  // namespace kivo::shell::testing
