// A top-level window, found by its label. Every method runs on the UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/geometry.hpp"
#include "shell/shell_error.hpp"
#include "shell/web_view.hpp"

namespace kivo::shell {

struct WindowSpec {
  std::string label;
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
};

enum class WindowEventKind {
  resized,
  moved,
  focus_changed,
  close_requested,
  scale_factor_changed,
  theme_changed,
  file_dropped,
  destroyed,
};

// What a close request's handler may do with it, while it runs.
class CloseRequest {
 public:
  virtual ~CloseRequest() = default;
  virtual void refuse() = 0;
};

struct WindowEvent {
  WindowEventKind kind;
  PhysicalSize size;                      // resized: the new inner size
  bool focused = false;                   // focus_changed: gained (true) or lost (false)
  CloseRequest* close_request = nullptr;  // close_requested only
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual ShellResult<std::shared_ptr<WebView>> attach_web_view(WebViewSpec spec,
                                                                PhysicalRect rect) = 0;
  virtual void watch_events(std::function<void(const WindowEvent&)> handler) = 0;

  virtual ShellResult<PhysicalSize> inner_size() const = 0;
  virtual ShellResult<double> scale_factor() const = 0;
  virtual ShellResult<bool> is_minimized() const = 0;
  virtual ShellResult<bool> is_visible() const = 0;
  virtual ShellResult<bool> is_focused() const = 0;

  virtual ShellResult<> unminimize() = 0;
  virtual ShellResult<> show() = 0;
  virtual ShellResult<> focus() = 0;
  // Keeps the window out of screen captures. A platform without it reports success and does
  // nothing.
  virtual ShellResult<> set_capture_excluded(bool excluded) = 0;
};

}  // namespace kivo::shell
