// The popups of a window's own views: the engine's context menu, a select's list, a tooltip. GTK
// shows each in a window of its own; a menu or a list takes the keyboard from the window it belongs
// to while the user stays in that window.
#pragma once

#include <gtk/gtk.h>

namespace kivo::shell::gtk {

// The shown popup of this window that has the keyboard focus or holds the input grab, or null.
GtkWidget* popup_holding_focus(GtkWindow* window);

}  // namespace kivo::shell::gtk
