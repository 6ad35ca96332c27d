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

}  // namespace

GtkWidget* popup_holding_focus(GtkWindow* window) {
  GtkWidget* grab = gtk_grab_get_current();
  GtkWidget* grabbing = grab != nullptr ? gtk_widget_get_toplevel(grab) : nullptr;
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* entry = windows; entry != nullptr && found == nullptr; entry = entry->next) {
    auto* other = GTK_WINDOW(entry->data);
    if (other == window || !gtk_widget_get_mapped(GTK_WIDGET(other)) || !belongs_to(other, window))
      continue;
    if (gtk_window_is_active(other) || GTK_WIDGET(other) == grabbing)
      found = GTK_WIDGET(other);
  }
  g_list_free(windows);
  return found;
}

}  // namespace kivo::shell::gtk
