// The page of a web view that another view of its window covers. The engine draws a page's script
// dialog inside the page's own view and gives it the keyboard focus, and a select's list takes the
// whole keyboard while it is open, whatever lies over the view: the page under the view on top
// would read what the user types there. Covered, the page gets those answered or refused without
// showing anything.
#pragma once

#include <webkit2/webkit2.h>

namespace kivo::shell::gtk {

class CoveredPage {
 public:
  // Watches the view's requests for the life of this object, which the view outlives.
  explicit CoveredPage(WebKitWebView* view);
  CoveredPage(const CoveredPage&) = delete;
  CoveredPage& operator=(const CoveredPage&) = delete;
  ~CoveredPage();

  // Covering closes the script dialog and the select's list that are open, unanswered, and ends
  // the page's full screen.
  void set_covered(bool covered);

 private:
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean on_option_menu(WebKitWebView*, WebKitOptionMenu*, GdkEvent*, GdkRectangle*,
                                 gpointer self);
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self);
  static gboolean on_color_chooser(WebKitWebView*, WebKitColorChooserRequest*, gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_leave_fullscreen(WebKitWebView*, gpointer self);

  void close_script_dialogs();
  void close_option_lists();

  WebKitWebView* view_;
  bool covered_ = false;
  // The page has been given full screen and not left it since.
  bool full_screen_ = false;
};

}  // namespace kivo::shell::gtk
