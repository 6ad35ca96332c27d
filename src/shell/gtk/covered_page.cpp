#include "shell/gtk/covered_page.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace kivo::shell::gtk {

namespace {

constexpr const char* covering_world = "kivo-covering";

struct LaterClose {
  GObject* request;
  void (*close)(GObject*);
};

// The engine starts to follow a select's list or a colour chooser that a handler took only once
// the handler has returned; one closed at once would leave the page waiting for it for good.
void close_once_taken(gpointer request, void (*close)(GObject*)) {
  auto* pending = new LaterClose{G_OBJECT(g_object_ref(request)), close};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        std::unique_ptr<LaterClose> later(static_cast<LaterClose*>(data));
        later->close(later->request);
        g_object_unref(later->request);
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

// The engine's own list of a select closes, the choice as it was, on the Escape that the user
// would press; it holds the keyboard grab, so the key is handed to it.
void press_escape_on(GtkWidget* list) {
  GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(list)));
  escape->key.send_event = TRUE;
  escape->key.time = GDK_CURRENT_TIME;
  escape->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(
      escape, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(list))));
  gtk_widget_event(list, escape);
  gdk_event_free(escape);
}

void leave_full_screen(WebKitWebView* view) {
  // The engine offers no call of its own for it; the document leaves as its own script would make
  // it, in a world whose functions the page cannot replace.
  static constexpr std::string_view leave = "document.exitFullscreen().catch(() => {});";
  webkit_web_view_evaluate_javascript(view, leave.data(), static_cast<gssize>(leave.size()),
                                      covering_world, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

CoveredPage::CoveredPage(WebKitWebView* view) : view_(view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(&CoveredPage::on_script_dialog), this);
  g_signal_connect(view, "show-option-menu", G_CALLBACK(&CoveredPage::on_option_menu), this);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(&CoveredPage::on_file_chooser), this);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(&CoveredPage::on_color_chooser), this);
  g_signal_connect(view, "print", G_CALLBACK(&CoveredPage::on_print), this);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(&CoveredPage::on_enter_fullscreen), this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(&CoveredPage::on_leave_fullscreen), this);
}

CoveredPage::~CoveredPage() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

void CoveredPage::set_covered(bool covered) {
  covered_ = covered;
  if (covered) {
    close_script_dialogs();
    close_option_lists();
    if (full_screen_)
      leave_full_screen(view_);
  }
  // The page's own request for full screen is refused where it is made, as a browser refuses one
  // it does not allow. Switched off only once the page has been told to leave full screen: with it
  // off, a document has no call that leaves.
  webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view_),
                                        covered ? FALSE : TRUE);
}

void CoveredPage::close_script_dialogs() {
  // The engine draws each in a widget of its own inside the view; taken away, the dialog is
  // answered as its close button would answer it. A type the engine has not made yet has never
  // drawn one.
  const GType dialog_type = g_type_from_name("WebKitScriptDialogImpl");
  if (dialog_type == 0)
    return;
  struct Search {
    GType type;
    std::vector<GtkWidget*> found;
  } search{dialog_type, {}};
  gtk_container_forall(
      GTK_CONTAINER(view_),
      [](GtkWidget* child, gpointer data) {
        auto* looking = static_cast<Search*>(data);
        if (G_TYPE_CHECK_INSTANCE_TYPE(child, looking->type))
          looking->found.push_back(child);
      },
      &search);
  for (GtkWidget* dialog : search.found)
    gtk_widget_destroy(dialog);
}

void CoveredPage::close_option_lists() {
  // The engine's list of a select is a popup window of the combo kind attached to the view.
  GList* windows = gtk_window_list_toplevels();
  g_list_foreach(
      windows, [](gpointer window, gpointer) { g_object_ref(window); }, nullptr);
  for (GList* entry = windows; entry != nullptr; entry = entry->next) {
    auto* window = GTK_WINDOW(entry->data);
    if (gtk_window_get_attached_to(window) == GTK_WIDGET(view_) &&
        gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
        gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_COMBO &&
        gtk_widget_get_mapped(GTK_WIDGET(window)))
      press_escape_on(GTK_WIDGET(window));
  }
  g_list_free_full(windows, g_object_unref);
}

gboolean CoveredPage::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  if (!static_cast<CoveredPage*>(self)->covered_)
    return FALSE;
  // Unseen, every question is answered no: a confirm false, and the page stays where a dialog
  // asks whether to leave it. An alert is closed and a prompt gives no text.
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  return TRUE;
}

gboolean CoveredPage::on_option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*,
                                     GdkRectangle*, gpointer self) {
  if (!static_cast<CoveredPage*>(self)->covered_)
    return FALSE;
  close_once_taken(menu,
                   [](GObject* taken) { webkit_option_menu_close(WEBKIT_OPTION_MENU(taken)); });
  return TRUE;
}

gboolean CoveredPage::on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                      gpointer self) {
  if (!static_cast<CoveredPage*>(self)->covered_)
    return FALSE;
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean CoveredPage::on_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request,
                                       gpointer self) {
  if (!static_cast<CoveredPage*>(self)->covered_)
    return FALSE;
  close_once_taken(request, [](GObject* taken) {
    webkit_color_chooser_request_cancel(WEBKIT_COLOR_CHOOSER_REQUEST(taken));
  });
  return TRUE;
}

gboolean CoveredPage::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
  // Handled without a dialog, nothing is printed.
  return static_cast<CoveredPage*>(self)->covered_ ? TRUE : FALSE;
}

gboolean CoveredPage::on_enter_fullscreen(WebKitWebView*, gpointer self) {
  auto* page = static_cast<CoveredPage*>(self);
  page->full_screen_ = true;
  // Asked for before the page learnt that it may not: handled here, the window stays as it is and
  // only the document takes the whole view, under the one on top, until it leaves.
  return page->covered_ ? TRUE : FALSE;
}

gboolean CoveredPage::on_leave_fullscreen(WebKitWebView*, gpointer self) {
  static_cast<CoveredPage*>(self)->full_screen_ = false;
  return FALSE;
}

}  // namespace kivo::shell::gtk
