// A WebKitGTK web view inside a window's overlay. It carries the shell script and the page's
// initialization scripts in top-level documents, passes every top-level navigation and every
// new-window request to its hooks, reports the end of its page's engine process, receives the shell
// script's invocations and delivers page-channel messages.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "shell/gtk/covered_page.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/web_view.hpp"

namespace kivo::shell::gtk {

class GtkApp;
class GtkShellWindow;

// What a page channel, on any thread, may know about the document it was made for.
struct DocumentState {
  std::atomic<bool> alive{true};
  // Raised by every new top-level document; a channel of an older one has lost its page.
  std::atomic<std::uint64_t> generation{0};
};

class GtkShellWebView final : public WebView, public std::enable_shared_from_this<GtkShellWebView> {
 public:
  GtkShellWebView(GtkApp& app, std::weak_ptr<GtkShellWindow> window, WebViewSpec spec,
                  PhysicalRect rect);
  GtkShellWebView(const GtkShellWebView&) = delete;
  GtkShellWebView& operator=(const GtkShellWebView&) = delete;
  ~GtkShellWebView() override;

  const std::string& label() const override { return spec_.label; }
  std::shared_ptr<Window> host_window() const override;
  ShellResult<> place(PhysicalRect rect) override;
  ShellResult<> show() override;
  ShellResult<> hide() override;
  ShellResult<> focus() override;
  ShellResult<> set_covered(bool covered) override;
  ShellResult<> navigate(const Url& url) override;
  // Fails while a page load is under way.
  ShellResult<Url> current_url() const override;
  // The address of the document shown, also while a load is under way.
  ShellResult<Url> last_committed_url() const;
  ShellResult<> evaluate_script(std::string_view script) override;
  ShellResult<std::shared_ptr<PageChannel>> channel_from_argument(
      const nlohmann::json& argument) override;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* web_kit_view() const { return view_.get(); }
  // Its window is going: from now on every operation fails and every channel is closed.
  void window_gone() { document_->alive = false; }
  // Starts the first load; called once the widget sits in its window.
  void load_first_page();
  // The rectangle in the overlay's logical pixels for an overlay of the given physical size.
  GdkRectangle logical_rect(PhysicalSize overlay_size, int scale) const;

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  static void on_rules_compiled(GObject* store, GAsyncResult* result, gpointer target);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static void on_refused_navigation(WebKitUserContentManager*, WebKitJavascriptResult*,
                                    gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  bool alive() const { return document_->alive.load(); }
  void guard_top_level_navigations();
  void offer_new_window(WebKitURIRequest* request);
  void judge_committed_document();
  void show_last_page_again();
  // Views made later, such as the update banner, lie over this one until it is raised.
  void raise_over_other_views();
  // Whether the pointer passes the view by, to the views under it.
  void let_input_through(bool through);

  GtkApp& app_;
  std::weak_ptr<GtkShellWindow> window_;
  WebViewSpec spec_;
  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<WebKitWebView> view_;
  std::unique_ptr<CoveredPage> covered_page_;
  std::shared_ptr<DocumentState> document_ = std::make_shared<DocumentState>();
  // The address of the document now shown. The view's own "uri" already names a page that is
  // only being asked for, so the grants are checked against this one instead.
  std::string committed_uri_;
  bool provisional_ = false;
  // The load under way: whether the navigation hook has seen its top-level navigation, whether it
  // let it proceed, and whether the load failed.
  bool judged_ = false;
  bool allowed_ = false;
  bool failed_ = false;
  // The address of the last document the hook let in that loaded whole: what a page the engine
  // would not show gives way to.
  std::string last_shown_uri_;
  bool recovering_ = false;
  PhysicalRect rect_;
  // The overlay size when rect_ was set, for following the window in proportion.
  PhysicalSize placed_in_;
};

}  // namespace kivo::shell::gtk
