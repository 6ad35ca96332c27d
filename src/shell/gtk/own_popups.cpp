#include "shell/gtk/own_popups.hpp"

namespace kivo::shell::gtk {

namespace {

// A popup belongs to the window it is transient for, or to the window of the widget it is attached
// to; a submenu belongs to its menu's window, and so on up to a window of the program.
GtkWindow* owner_of(GtkWindow* popup) {
  if (GtkWindow* parent = gtk_window_get_transient_for(popup))
    return parent;
  GtkWidget* attached = gtk_window_get_attached_to(popup);
  GtkWidget* toplevel = attached != nullptr ? gtk_widget_get_toplevel(attached) : nullptr;
  return toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

bool belongs_to(GtkWindow* popup, GtkWindow* window) {
  // Menus nest a few levels at most; the bound keeps a loop of owners from hanging the search.
  GtkWindow* owner = owner_of(popup);
  for (int level = 0; owner != nullptr && level < 16; ++level) {
    if (owner == window)
      return true;
    owner = owner_of(owner);
  }
  return false;
}

// Menus, lists and tooltips are popup windows, which the window manager never sees; a dialog is a
// top-level window of its own.
bool is_dialog(GtkWindow* popup) {
  return gtk_window_get_window_type(popup) == GTK_WINDOW_TOPLEVEL;
}

bool user_is_with(GtkWindow* popup, GtkWidget* grabbing) {
  return gtk_window_is_active(popup) || (!is_dialog(popup) && GTK_WIDGET(popup) == grabbing);
}

// The first shown window of this window's own that passes the test.
template <typename Test>
GtkWidget* find_own(GtkWindow* window, Test test) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* entry = windows; entry != nullptr && found == nullptr; entry = entry->next) {
    auto* other = GTK_WINDOW(entry->data);
    if (other != window && gtk_widget_get_mapped(GTK_WIDGET(other)) && belongs_to(other, window) &&
        test(other))
      found = GTK_WIDGET(other);
  }
  g_list_free(windows);
  return found;
}

}  // namespace

GtkWidget* popup_with_user(GtkWindow* window) {
  GtkWidget* grab = gtk_grab_get_current();
  GtkWidget* grabbing = grab != nullptr ? gtk_widget_get_toplevel(grab) : nullptr;
  return find_own(window, [&](GtkWindow* popup) { return user_is_with(popup, grabbing); });
}

GtkWidget* inactive_dialog(GtkWindow* window) {
  return find_own(
      window, [](GtkWindow* popup) { return is_dialog(popup) && !gtk_window_is_active(popup); });
}

}  // namespace kivo::shell::gtk
