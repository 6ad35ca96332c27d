/*
 * Wraps one GTK top-level window whose client area is an overlay holding the web views, and turns
 * its GTK signals into WindowEvents for the handlers added through watch_events. The constructor
 * connects every signal with this object as data; destroy and on_destroy both disconnect those,
 * release the widget reference and tell each view the window is gone, and the null window_ they
 * leave is what alive() tests. A close request reaches handlers at once so they can refuse it;
 * resize, move, scale and focus changes go through the UI queue. Focus is judged across the
 * window, its views' popups and its dialogs, again after a round trip when needed.
 */
#include "shell/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_web_view.hpp"
#include "shell/gtk/own_popups.hpp"

namespace kivo::shell::gtk {

namespace {

// Handed to the close handlers by address during on_delete; any handler calling refuse keeps the
// window open. It lives on on_delete's stack, so the pointer is valid only during that one
// delivery.
class GtkCloseRequest final : public CloseRequest {
 public:
  void refuse() override { refused = true; }
  bool refused = false;
};

// Rounds a logical size to the nearest whole pixel, halves away from zero: 799.5 gives 800.
int logical(double value) {
  return static_cast<int>(std::lround(value));
}

// An event of the given kind with every other field value-initialized; callers fill in only the
// field their kind uses.
WindowEvent event_of(WindowEventKind kind) {
  WindowEvent event{};
  event.kind = kind;
  return event;
}

// The monitor a new window opens on, or null where the display names none.
GdkMonitor* opening_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return nullptr;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Falls back to the first monitor when no primary one is set; that lookup is null when the
  // display has no monitors.
  return primary != nullptr ? primary : gdk_display_get_monitor(display, 0);
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, const WindowSpec& spec)
    : app_(app), label_(spec.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinks the floating reference so this object owns one; destroy and on_destroy each release it
  // with g_object_unref.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  // A window opens at its inner size where the monitor's work area holds it, else it fills the
  // work area, so its edges and title bar stay on the screen; never below its minimum.
  int width = logical(spec.inner_size.width);
  int height = logical(spec.inner_size.height);
  if (GdkMonitor* monitor = opening_monitor()) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // A 1920x1080 spec on a 1366x728 work area shrinks to 1366x728 and is maximized; if only the
    // width is too large, the height stays as given.
    if (width > area.width || height > area.height) {
      width = std::min(width, area.width);
      height = std::min(height, area.height);
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  // The minimum wins over the clamp: a 1000-wide minimum on an 800-wide work area still asks for
  // 1000.
  gtk_window_set_default_size(GTK_WINDOW(window_),
                              std::max(width, logical(spec.min_inner_size.width)),
                              std::max(height, logical(spec.min_inner_size.height)));
  overlay_ = gtk_overlay_new();
  // The overlay's own request is the minimum inner size: GTK then keeps the window at least this
  // large and tells the window manager so.
  gtk_widget_set_size_request(overlay_, logical(spec.min_inner_size.width),
                              logical(spec.min_inner_size.height));
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  const auto& icon = app.spec().window_icon;
  // The icon is used only when its buffer holds exactly width times height RGBA pixels, 1024 bytes
  // for 16x16; any other length or a zero side leaves the default icon.
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    // The pixbuf wraps the spec's bytes without copying and with no destroy function, four bytes a
    // pixel per row.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    // The window keeps its own reference to the icon, so the local one is dropped at once.
    g_object_unref(pixbuf);
  }
  // Each handler gets this raw pointer as data; both teardown paths disconnect every handler keyed
  // by it.
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkShellWindow::on_active_changed),
                   this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkShellWindow::on_scale_changed),
                   this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkShellWindow::on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShellWindow::on_state), this);
  // Connected after the default handler, so the overlay's new allocation is in place when
  // on_allocated reads it.
  g_signal_connect_after(overlay_, "size-allocate", G_CALLBACK(&GtkShellWindow::on_allocated),
                         this);
  // Lets the window choose each web view's rectangle instead of the overlay's own placement.
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&GtkShellWindow::on_child_position),
                   this);
}

void GtkShellWindow::open() {
  gtk_widget_show_all(window_);
}

GtkShellWindow::~GtkShellWindow() {
  // Does nothing more when destroy or GTK's destroy signal has already run, since alive() is false
  // then.
  destroy();
}

void GtkShellWindow::destroy() {
  if (window_ == nullptr)
    return;
  // The popup watch is dropped first, so its handlers, also keyed by this, go too.
  watch_popup(nullptr);
  // Clearing window_ first makes alive() false for everything that follows, including callbacks
  // run during gtk_widget_destroy.
  GtkWidget* window = std::exchange(window_, nullptr);
  // Disconnecting before gtk_widget_destroy keeps on_destroy from running, so this path neither
  // calls forget_window nor delivers a destroyed event.
  g_signal_handlers_disconnect_by_data(window, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  overlay_ = nullptr;
  // The list is emptied before the views are told, so find_web_view and on_child_position no
  // longer see them.
  for (const auto& view : std::exchange(web_views_, {}))
    view->window_gone();
  gtk_widget_destroy(window);
  // Releases the reference taken by g_object_ref_sink in the constructor.
  g_object_unref(window);
}

ShellResult<std::shared_ptr<WebView>> GtkShellWindow::attach_web_view(WebViewSpec spec,
                                                                      PhysicalRect rect) {
  if (!alive())
    return shell_failure("the window is gone");
  // An empty label is refused like one the app already reports as taken.
  if (spec.label.empty() || app_.is_label_taken(spec.label))
    return shell_failure("a web view with this label exists already");
  // The view holds the window only weakly, so it does not keep the window alive.
  auto view = make_ui_owned<GtkShellWebView>(app_.ui_thread(), app_, weak_from_this(),
                                             std::move(spec), rect);
  web_views_.push_back(view);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view->widget());
  gtk_widget_show(view->widget());
  (void)view->place(rect);
  view->load_first_page();
  return std::shared_ptr<WebView>(view);
}

// A linear search by label; null when no view carries it.
std::shared_ptr<GtkShellWebView> GtkShellWindow::find_web_view(std::string_view label) const {
  auto found = std::find_if(web_views_.begin(), web_views_.end(),
                            [&](const auto& view) { return view->label() == label; });
  return found == web_views_.end() ? nullptr : *found;
}

void GtkShellWindow::watch_events(std::function<void(const WindowEvent&)> handler) {
  handlers_.push_back(std::move(handler));
}

PhysicalSize GtkShellWindow::current_size() const {
  // GTK sizes are logical; multiplying by the integer scale factor gives physical pixels, so
  // 800x600 at scale 2 reports 1600x1200.
  const int scale = gtk_widget_get_scale_factor(window_);
  int width = 0, height = 0;
  if (allocated_) {
    width = gtk_widget_get_allocated_width(overlay_);
    height = gtk_widget_get_allocated_height(overlay_);
  } else {
    // Before the first layout the window's own size is the one it will be given.
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  }
  // Negative sizes clamp to zero before the unsigned conversion.
  return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                      static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

ShellResult<PhysicalSize> GtkShellWindow::inner_size() const {
  if (!alive())
    return shell_failure("the window is gone");
  return current_size();
}

ShellResult<double> GtkShellWindow::scale_factor() const {
  if (!alive())
    return shell_failure("the window is gone");
  // GTK's factor is a whole number, so this is 1.0, 2.0 and so on.
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

ShellResult<bool> GtkShellWindow::is_minimized() const {
  if (!alive())
    return shell_failure("the window is gone");
  return minimized_;
}

ShellResult<bool> GtkShellWindow::is_visible() const {
  if (!alive())
    return shell_failure("the window is gone");
  return static_cast<bool>(gtk_widget_get_visible(window_));
}

ShellResult<bool> GtkShellWindow::is_focused() const {
  if (!alive())
    return shell_failure("the window is gone");
  // A popup the user is in counts as the window's focus, as it does in judge_focus.
  return gtk_window_is_active(GTK_WINDOW(window_)) ||
         popup_with_user(GTK_WINDOW(window_)) != nullptr;
}

ShellResult<> GtkShellWindow::unminimize() {
  if (!alive())
    return shell_failure("the window is gone");
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

ShellResult<> GtkShellWindow::show() {
  if (!alive())
    return shell_failure("the window is gone");
  gtk_widget_show(window_);
  return {};
}

ShellResult<> GtkShellWindow::focus() {
  if (!alive())
    return shell_failure("the window is gone");
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  return {};
}

ShellResult<> GtkShellWindow::set_capture_excluded(bool) {
  if (!alive())
    return shell_failure("the window is gone");
  // X11 and Wayland offer a client no way to keep its window out of screen captures.
  return {};
}

void GtkShellWindow::queue_layout() {
  // Resizing the overlay runs size-allocate again and with it get-child-position for each view.
  if (alive())
    gtk_widget_queue_resize(overlay_);
}

void GtkShellWindow::deliver(const WindowEvent& event) {
  // A handler may add handlers; those see the next event.
  const auto handlers = handlers_;
  for (const auto& handler : handlers)
    handler(event);
}

void GtkShellWindow::deliver_later(WindowEvent event) {
  // Holds the window weakly; the event is dropped if the window is freed or destroyed before the
  // queue runs it.
  app_.ui_thread().post([window = weak_from_this(), event] {
    if (auto self = window.lock(); self && self->alive())
      self->deliver(event);
  });
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Holds the window through the delivery, so a handler dropping its last reference does not free
  // it mid-call.
  auto keep = window->shared_from_this();
  GtkCloseRequest request;
  auto event = event_of(WindowEventKind::close_requested);
  event.close_request = &request;
  window->deliver(event);
  // TRUE stops GTK's default handling, which would destroy the window; FALSE lets it go on to
  // on_destroy.
  return request.refused ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  auto keep = window->shared_from_this();
  window->watch_popup(nullptr);
  // Reached only when GTK destroys the widget without destroy(), which disconnects first; it
  // unlinks the same way but skips gtk_widget_destroy.
  g_signal_handlers_disconnect_by_data(window->window_, window);
  g_signal_handlers_disconnect_by_data(window->overlay_, window);
  // Releases the constructor's reference and leaves window_ null, so alive() is false.
  g_object_unref(std::exchange(window->window_, nullptr));
  window->overlay_ = nullptr;
  for (const auto& view : std::exchange(window->web_views_, {}))
    view->window_gone();
  // Unlike destroy, this path has the app forget the window and delivers destroyed at once, with
  // alive() already false.
  window->app_.forget_window(*window);
  window->deliver(event_of(WindowEventKind::destroyed));
}

void GtkShellWindow::on_allocated(GtkWidget*, GdkRectangle*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // From the first allocation on, current_size reads the overlay instead of the window.
  window->allocated_ = true;
  const auto size = window->current_size();
  // Only a change of physical size is reported; repeated allocations at one size send nothing.
  if (size == window->reported_size_)
    return;
  window->reported_size_ = size;
  auto event = event_of(WindowEventKind::resized);
  event.size = size;
  window->deliver_later(event);
}

void GtkShellWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->judge_focus();
}

void GtkShellWindow::judge_focus(bool settled) {
  if (!alive())
    return;
  // A context menu, a select's list or another popup of the window's views takes the keyboard from
  // the window while the user stays in it, and so does a dialog its page opens while it is active:
  // only the focus leaving all of them is a loss.
  const bool active = gtk_window_is_active(GTK_WINDOW(window_));
  // Popups and dialogs are looked for only while the window itself is inactive, and a popup is
  // preferred over a dialog.
  GtkWidget* popup = active ? nullptr : popup_with_user(GTK_WINDOW(window_));
  GtkWidget* dialog = active || popup != nullptr ? nullptr : inactive_dialog(GTK_WINDOW(window_));
  // Whatever is found becomes the watched widget; finding neither ends any earlier watch.
  watch_popup(popup != nullptr ? popup : dialog);
  // A dialog alone is not focus; it only defers the verdict.
  const bool focused = active || popup != nullptr;
  // The window hears that it lost the keyboard to a dialog of its own before the dialog hears that
  // it has it.
  if (!focused && dialog != nullptr && !settled) {
    // The window goes inactive as its dialog opens: this first look sees no focus but a dialog, so
    // it waits a round trip, and the settled second look reports a loss unless the window or a
    // popup with the user holds the focus by then.
    judge_focus_after_round_trip();
    return;
  }
  // Only a change from the last reported state is sent.
  if (focused == reported_focused_)
    return;
  reported_focused_ = focused;
  auto event = event_of(WindowEventKind::focus_changed);
  event.focused = focused;
  deliver_later(event);
}

void GtkShellWindow::watch_popup(GtkWidget* popup) {
  // Watching the same widget again does nothing, so no handler is connected twice.
  if (popup == watched_popup_)
    return;
  if (watched_popup_ != nullptr)
    g_signal_handlers_disconnect_by_data(watched_popup_, this);
  watched_popup_ = popup;
  if (popup == nullptr)
    return;
  // Either unmap or destroy ends the watch; whichever comes first disconnects the other.
  g_signal_connect(popup, "unmap", G_CALLBACK(&GtkShellWindow::on_popup_gone), this);
  g_signal_connect(popup, "destroy", G_CALLBACK(&GtkShellWindow::on_popup_gone), this);
  g_signal_connect(popup, "notify::is-active", G_CALLBACK(&GtkShellWindow::on_popup_active_changed),
                   this);
}

void GtkShellWindow::on_popup_gone(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // The watch ends before judging, so the next judgement may pick a new popup or none.
  window->watch_popup(nullptr);
  // The popup's grab has ended with it, and the display gives the window the keyboard back unless
  // the user went elsewhere meanwhile.
  window->judge_focus_after_round_trip();
}

void GtkShellWindow::on_popup_active_changed(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->judge_focus();
}

void GtkShellWindow::judge_focus_after_round_trip() {
  if (!alive())
    return;
  // What the display has sent by the end of this round trip is handled before an idle callback
  // runs.
  gdk_display_sync(gtk_widget_get_display(window_));
  // The idle source owns a heap weak_ptr that its destroy notify deletes, so a window freed
  // meanwhile is not judged and the pointer is freed either way.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkShellWindow::judge_focus_later,
                  new std::weak_ptr<GtkShellWindow>(weak_from_this()), [](gpointer target) {
                    delete static_cast<std::weak_ptr<GtkShellWindow>*>(target);
                  });
}

gboolean GtkShellWindow::judge_focus_later(gpointer target) {
  if (auto window = static_cast<std::weak_ptr<GtkShellWindow>*>(target)->lock())
    window->judge_focus(true);
  // Runs once per round trip.
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  // Carries no value; handlers read scale_factor themselves.
  static_cast<GtkShellWindow*>(self)->deliver_later(
      event_of(WindowEventKind::scale_factor_changed));
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  const auto& configure = event->configure;
  // Configure events also come for resizes; only a change of position sends moved.
  if (configure.x != window->reported_x_ || configure.y != window->reported_y_) {
    window->reported_x_ = configure.x;
    window->reported_y_ = configure.y;
    window->deliver_later(event_of(WindowEventKind::moved));
  }
  // FALSE lets GTK handle the configure event as usual.
  return FALSE;
}

gboolean GtkShellWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Other state changes, such as maximizing, are ignored here.
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0)
    return FALSE;
  window->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Minimizing and restoring change what the user sees of the client area, like a resize.
  auto resized = event_of(WindowEventKind::resized);
  // Sent even when the size is unchanged, and reported_size_ is left as it was.
  resized.size = window->current_size();
  window->deliver_later(resized);
  return FALSE;
}

gboolean GtkShellWindow::on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                           gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Views are matched by widget; any other child gets the overlay's default placement through
  // FALSE.
  for (const auto& view : window->web_views_) {
    if (view->widget() != child)
      continue;
    *allocation =
        view->logical_rect(window->current_size(), gtk_widget_get_scale_factor(window->window_));
    return TRUE;
  }
  return FALSE;
}

}  // namespace kivo::shell::gtk
