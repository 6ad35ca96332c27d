// A child web view of a window, found by its label. Every method runs on the UI thread only; work
// from a task reaches it through Runtime::on_ui.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/geometry.hpp"
#include "shell/page_channel.hpp"
#include "shell/shell_error.hpp"
#include "url/url.hpp"

namespace kivo::shell {

class Window;
class WebView;

enum class PageLoadEvent { started, finished };
enum class NewWindowAnswer { refuse };

struct WebViewSpec {
  std::string label;
  Url url;
  // Run in the top-level document of every page, before the page's own scripts, in this order.
  std::vector<std::string> initialization_scripts;
  bool transparent = false;
  // Follows the window's inner size in proportion when the window is resized.
  bool auto_resize = false;
  // Hidden, the view stays on the screen over the window's other views, letting the pointer through
  // to them and taking no keyboard focus; its page must draw nothing while the view is hidden.
  // Showing it is then only a change of what its page draws, on the screen with the page's next
  // frame: a view taken off the screen draws its first frame only once shown, and the engine holds
  // back the frames of one that the other views cover.
  bool stays_over_while_hidden = false;
  // Its context menu offers the editing of text alone (cut, copy, paste, select all and the like):
  // a page that is part of the program has nothing to reload, go back to, open or save.
  bool menu_edits_text_only = false;
  // Given every top-level navigation, the first load included; false cancels it.
  std::function<bool(const Url&)> on_navigation;
  std::function<void(WebView&, PageLoadEvent)> on_page_load;
  std::function<NewWindowAnswer(const Url&)> on_new_window;
  // The engine process that ran the view's page has ended (it crashed or was killed): the page and
  // its channels are gone until the view loads a page again.
  std::function<void(WebView&)> on_page_process_ended = {};
  // When not empty: the only top-level addresses the view asks its server for, as regular
  // expressions over the whole URL text without "|" or counted repetition (the subset that web
  // engines' content rules read). Any other top-level navigation is stopped before a request
  // leaves and reaches on_navigation as a failed load; frames load as their page asks.
  std::vector<std::string> top_level_url_patterns = {};
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual std::shared_ptr<Window> host_window() const = 0;
  virtual ShellResult<> place(PhysicalRect rect) = 0;
  virtual ShellResult<> show() = 0;
  virtual ShellResult<> hide() = 0;
  virtual ShellResult<> focus() = 0;
  // Whether another view of the window lies over this one and has the keyboard. A covered view's
  // page shows nothing of its own above it, which would take the keys typed into the view on top
  // or draw over it: its script dialogs are answered at once as if the user dismissed them (an
  // alert closed, a confirm and a question about leaving the page answered no, a prompt without
  // text), and it opens no select list, file or colour chooser, print dialog or full screen.
  // Covering closes the script dialog and the select's list that are open, as unanswered, and ends
  // the page's full screen.
  virtual ShellResult<> set_covered(bool covered) = 0;
  virtual ShellResult<> navigate(const Url& url) = 0;
  // The address of the page now shown, as the WHATWG parser gives it.
  virtual ShellResult<Url> current_url() const = 0;
  // Runs a script in the page; its outcome is not reported.
  virtual ShellResult<> evaluate_script(std::string_view script) = 0;
  // Turns a channel argument this page sent into an ordered channel back to it.
  virtual ShellResult<std::shared_ptr<PageChannel>> channel_from_argument(
      const nlohmann::json& argument) = 0;
};

}  // namespace kivo::shell
