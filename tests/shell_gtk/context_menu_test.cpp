// The context menu of a web view keeps what can act in the program: in every view no item that
// downloads, in a page of the program's own the editing of text alone, and no separator at an end
// or beside another.
#include <gtest/gtest.h>

#include <vector>

#include "shell/gtk/context_menu.hpp"

namespace kivo::shell::gtk {
namespace {

// A separator among the engine's items.
constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// One menu under test. where names it in failure messages, edits_text_only is passed to
// trim_context_menu, offered is what the engine would build, and shown is what must remain after
// trimming.
struct MenuCase {
  const char* where;
  bool edits_text_only;
  std::vector<WebKitContextMenuAction> offered;
  std::vector<WebKitContextMenuAction> shown;
};

// Builds the menu in order from the actions, turning each separator marker into a real separator
// item, so trimming sees the same structure the engine would give it.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const auto action : actions)
    webkit_context_menu_append(menu, action == separator
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  return menu;
}

// Reads the items back in order and maps separator items to the same marker, so the result
// compares directly with a case's shown list.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? separator
                          : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

TEST(GtkContextMenu, KeepsWhatCanActHereAndForAPageOfTheProgramOnlyTheEditingOfText) {
  // In the market cases, the download items and the inspect item are dropped while navigation
  // stays. Separators left at an end or next to another go too: e.g. a leading separator, a
  // download and a doubled separator collapse to copy, separator, select all. The wallet cases
  // keep text editing alone, so navigation and link items go, and a menu with nothing else becomes
  // empty.
  const std::vector<MenuCase> cases = {
      {"a linked image of the market page",
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD}},
      {"the market page's video",
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
        separator, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
        separator, WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD}},
      {"the market page's ground",
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}},
      {"separators left over in the market page",
       false,
       {separator, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, separator, separator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, separator,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"the wallet page's recovery-phrase field",
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, separator,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, separator,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
      {"a selected address in the wallet page",
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"the wallet page's ground",
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
  };
  for (const auto& menu_case : cases) {
    WebKitContextMenu* menu = menu_of(menu_case.offered);
    // trim_context_menu is expected to return true exactly when some item remains. It returns
    // false only for the wallet ground, whose every item is removed.
    EXPECT_EQ(trim_context_menu(menu, menu_case.edits_text_only), !menu_case.shown.empty())
        << menu_case.where;
    // Comparing whole vectors checks the order as well as which items survive.
    EXPECT_EQ(actions_of(menu), menu_case.shown) << menu_case.where;
    // Each case's menu is released once it has been checked.
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace kivo::shell::gtk
