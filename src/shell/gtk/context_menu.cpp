/*
 * Filters a WebKit context menu. keeps_menu_action sorts each engine action into one of three
 * groups: always dropped, always kept, or kept only when the menu is not limited to editing text.
 * trim_context_menu walks the items once with it, tidies the separators around what goes, removes
 * what it collected and reports whether anything is left.
 */
#include "shell/gtk/context_menu.hpp"

#include <vector>

namespace kivo::shell::gtk {

bool keeps_menu_action(WebKitContextMenuAction action, bool edits_text_only) {
  switch (action) {
    // Every download is refused, whatever starts it, and the developer tools are off: these items
    // would do nothing.
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return false;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return !edits_text_only;
  }
}

bool trim_context_menu(WebKitContextMenu* menu, bool edits_text_only) {
  std::vector<WebKitContextMenuItem*> dropped;
  // Set once a kept item is seen; a separator before that is dropped, so the menu never opens with
  // one.
  bool item_before = false;
  // A separator is kept only once an item follows it.
  WebKitContextMenuItem* separator = nullptr;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator after nothing kept, or after one already pending, goes; item, separator,
      // download, separator, item keeps only the first separator.
      if (!item_before || separator != nullptr)
        dropped.push_back(item);
      else
        separator = item;
    } else if (!keeps_menu_action(webkit_context_menu_item_get_stock_action(item),
                                  edits_text_only)) {
      dropped.push_back(item);
    } else {
      item_before = true;
      // A kept item settles the pending separator, which then stays.
      separator = nullptr;
    }
  }
  // Still pending here, it would end the menu.
  if (separator != nullptr)
    dropped.push_back(separator);
  // Removal waits until the walk is over, so the list being walked is not changed under it.
  for (auto* item : dropped)
    webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace kivo::shell::gtk
