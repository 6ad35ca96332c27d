// The popups of a window's own views: the engine's context menu, a select's list, a tooltip, and
// the dialog windows their pages open (a file or colour chooser, a print dialog). GTK shows each in
// a window of its own. A menu or a list takes the keyboard from the window it belongs to while the
// user stays in that window. A dialog is a window the user can leave for another program while it
// stays open, and a modal one holds the input grab all the same.
#pragma once

#include <gtk/gtk.h>

namespace kivo::shell::gtk {

// The shown popup of this window that the user is with, or null: a menu, a list or a tooltip that
// has the keyboard focus or holds the input grab, or a dialog window while it is active.
GtkWidget* popup_with_user(GtkWindow* window);

// A shown dialog window of this window that is not active, or null: the keyboard is on its way to
// it, or the user has left it open for another program.
GtkWidget* inactive_dialog(GtkWindow* window);

}  // namespace kivo::shell::gtk
