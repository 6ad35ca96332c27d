// A top-level GTK window. Its client area is a GtkOverlay whose children, the web views, sit at
// rectangles given in physical pixels; the overlay asks for no size of its own, so the window can
// shrink to its minimum inner size whatever its web views cover.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace kivo::shell::gtk {

class GtkApp;
class GtkShellWebView;

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkApp& app, const WindowSpec& spec);
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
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

  // Shows the window; its first layout may deliver events, so this comes once a shared_ptr holds
  // it.
  void open();
  std::shared_ptr<GtkShellWebView> find_web_view(std::string_view label) const;
  std::shared_ptr<GtkShellWebView> first_web_view() const {
    return web_views_.empty() ? nullptr : web_views_.front();
  }
  // Re-lays the web views out after one of them was placed.
  void queue_layout();
  // Destroys the window and its web views without asking anyone.
  void destroy();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_allocated(GtkWidget*, GdkRectangle*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static void on_popup_gone(GtkWidget*, gpointer self);
  static void on_popup_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean judge_focus_later(gpointer target);
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_child_position(GtkOverlay*, GtkWidget*, GdkRectangle*, gpointer self);

  void deliver(const WindowEvent& event);
  // Events other than a close request reach the handlers from the UI queue, after GTK has finished
  // the layout pass that caused them, so a handler may place web views at once.
  void deliver_later(WindowEvent event);
  bool alive() const { return window_ != nullptr; }
  // Reports a focus change once the window and the popups of its views together gain or lose the
  // keyboard focus. Unless `settled`, a loss while a dialog of the window is shown is judged once
  // more after a round trip to the display, which may still be giving the dialog the keyboard.
  void judge_focus(bool settled = false);
  // Judges the focus again once the display has delivered what it owes the program.
  void judge_focus_after_round_trip();
  // Follows the popup that holds the focus or the dialog the user left (null: none), to judge
  // again once it is gone or the user comes back to it or leaves it.
  void watch_popup(GtkWidget* popup);
  PhysicalSize current_size() const;

  GtkApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  std::vector<std::shared_ptr<GtkShellWebView>> web_views_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  PhysicalSize reported_size_;
  int reported_x_ = 0;
  int reported_y_ = 0;
  bool minimized_ = false;
  bool reported_focused_ = false;
  GtkWidget* watched_popup_ = nullptr;
  // Until GTK has laid the window out once, its allocation is not its size yet.
  bool allocated_ = false;
};

}  // namespace kivo::shell::gtk
