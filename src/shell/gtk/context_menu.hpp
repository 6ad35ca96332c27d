// What a web view's context menu offers: the engine's items, less those that can do nothing in this
// program, and for a page of the program's own no more than the editing of text.
#pragma once

#include <webkit2/webkit2.h>

namespace kivo::shell::gtk {

// Whether the menu keeps the item of this engine action.
bool keeps_menu_action(WebKitContextMenuAction action, bool edits_text_only);

// Takes out of the menu the items it keeps no action for, and the separators that are left at
// either end or beside another; answers whether any item is left to show.
bool trim_context_menu(WebKitContextMenu* menu, bool edits_text_only);

}  // namespace kivo::shell::gtk
