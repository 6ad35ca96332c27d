#include "shell/gtk/gtk_web_view.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_page_channel.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/invoke_bridge.hpp"
#include "shell/gtk/local_pages.hpp"
#include "shell/gtk/shell_script.hpp"
#include "shell/gtk/top_level_guard.hpp"
#include "shell/gtk/web_automation.hpp"

namespace kivo::shell::gtk {

namespace {

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

WebKitSettings* web_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // Every window.open reaches the new-window hook, which decides; none opens by itself.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  return settings;
}

std::optional<Url> request_url(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? parse_url(uri) : std::nullopt;
}

// Navigations that come back with a response, where the top-level page is told from a frame. No
// frame of an https page shows plain http (mixed content) or any scheme that brings no response
// (mail, telephone, files), and the hook refuses them for the top-level page, so those are
// refused in every frame without a response.
bool is_judged_at_response(const Url& url) {
  return url.scheme == "https" || url.scheme == "data" || url.scheme == "blob" ||
         url.scheme == "about" || url.scheme == local_scheme;
}

}  // namespace

GtkShellWebView::GtkShellWebView(GtkApp& app, std::weak_ptr<GtkShellWindow> window,
                                 WebViewSpec spec, PhysicalRect rect)
    : app_(app), window_(std::move(window)), spec_(std::move(spec)), rect_(rect) {
  content_ = adopt_ref(webkit_user_content_manager_new());
  // The shell's own script comes first, so __kivoShell exists before any other script runs.
  add_top_frame_script(content_.get(), app_.shell_script_text());
  for (const auto& script : spec_.initialization_scripts)
    add_top_frame_script(content_.get(), script);
  const std::string signal =
      "script-message-with-reply-received::" + std::string(message_handler_name);
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&GtkShellWebView::on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_.get(), std::string(message_handler_name).c_str(), nullptr);

  auto settings = adopt_ref(web_view_settings());
  if (!spec_.top_level_url_patterns.empty() && enable_navigation_events(settings.get()))
    guard_top_level_navigations();
  const gboolean driven = started_by_webdriver() ? TRUE : FALSE;
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "user-content-manager",
      content_.get(), "settings", settings.get(), "is-controlled-by-automation", driven, nullptr));
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  if (spec_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShellWebView::on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(&GtkShellWebView::on_create), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&GtkShellWebView::on_context_menu), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShellWebView::on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&GtkShellWebView::on_load_failed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(&GtkShellWebView::on_uri_changed), this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&GtkShellWebView::on_web_process_terminated), this);
  g_signal_connect(view, "destroy", G_CALLBACK(&GtkShellWebView::on_destroy), this);
  covered_page_ = std::make_unique<CoveredPage>(view);
}

void GtkShellWebView::guard_top_level_navigations() {
  const std::string world(guard_world_name);
  const std::string handler(refused_navigation_handler);
  const std::string script = top_level_guard_script(spec_.top_level_url_patterns);
  WebKitUserScript* guard = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), guard);
  webkit_user_script_unref(guard);
  g_signal_connect(content_.get(), ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(&GtkShellWebView::on_refused_navigation), this);
  webkit_user_content_manager_register_script_message_handler_in_world(
      content_.get(), handler.c_str(), world.c_str());
}

GtkShellWebView::~GtkShellWebView() {
  document_->alive = false;
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void GtkShellWebView::load_first_page() {
  if (spec_.top_level_url_patterns.empty()) {
    webkit_web_view_load_uri(view_.get(), spec_.url.href().c_str());
    return;
  }
  // The first page loads once the rules are in place, so no top-level request ever goes out
  // unjudged.
  const std::string rules = top_level_rules(spec_.top_level_url_patterns);
  GBytesRef bytes(g_bytes_new(rules.data(), rules.size()));
  webkit_user_content_filter_store_save(app_.content_filter_store(), spec_.label.c_str(),
                                        bytes.get(), nullptr, &GtkShellWebView::on_rules_compiled,
                                        new std::weak_ptr<GtkShellWebView>(weak_from_this()));
}

void GtkShellWebView::on_rules_compiled(GObject* store, GAsyncResult* result, gpointer target) {
  std::unique_ptr<std::weak_ptr<GtkShellWebView>> weak(
      static_cast<std::weak_ptr<GtkShellWebView>*>(target));
  GError* failure = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &failure);
  GErrorRef failure_ref(failure);
  auto view = weak->lock();
  // Without its rules the view shows nothing rather than send navigations out unjudged, and a
  // view that stays blank for good is no way to run: the program ends as a failed start does.
  if (filter == nullptr) {
    if (view && view->alive())
      view->app_.end_with_failure({"the content rules of the web view \"" + view->spec_.label +
                                   "\" could not be compiled"});
    return;
  }
  if (view && view->alive()) {
    webkit_user_content_manager_add_filter(view->content_.get(), filter);
    webkit_web_view_load_uri(view->view_.get(), view->spec_.url.href().c_str());
  }
  webkit_user_content_filter_unref(filter);
}

std::shared_ptr<Window> GtkShellWebView::host_window() const {
  return window_.lock();
}

GdkRectangle GtkShellWebView::logical_rect(PhysicalSize overlay_size, int scale) const {
  double x = rect_.x, y = rect_.y, width = rect_.width, height = rect_.height;
  if (spec_.auto_resize && placed_in_.width > 0 && placed_in_.height > 0) {
    const double across = static_cast<double>(overlay_size.width) / placed_in_.width;
    const double down = static_cast<double>(overlay_size.height) / placed_in_.height;
    x *= across;
    width *= across;
    y *= down;
    height *= down;
  }
  const double factor = std::max(scale, 1);
  return GdkRectangle{static_cast<int>(std::lround(x / factor)),
                      static_cast<int>(std::lround(y / factor)),
                      static_cast<int>(std::lround(width / factor)),
                      static_cast<int>(std::lround(height / factor))};
}

ShellResult<> GtkShellWebView::place(PhysicalRect rect) {
  auto window = window_.lock();
  if (!alive() || !window)
    return shell_failure("the web view is gone");
  auto size = window->inner_size();
  if (!size)
    return std::unexpected(size.error());
  rect_ = rect;
  placed_in_ = *size;
  window->queue_layout();
  return {};
}

ShellResult<> GtkShellWebView::show() {
  if (!alive())
    return shell_failure("the web view is gone");
  if (spec_.stays_over_while_hidden) {
    raise_over_other_views();
    let_input_through(false);
    gtk_widget_set_can_focus(widget(), TRUE);
  }
  gtk_widget_show(widget());
  return {};
}

ShellResult<> GtkShellWebView::hide() {
  if (!alive())
    return shell_failure("the web view is gone");
  if (!spec_.stays_over_while_hidden) {
    gtk_widget_hide(widget());
    return {};
  }
  // Left on top and drawn with the views under it, the view puts each frame of its page on the
  // screen as it comes, so showing it is only a change of what its page draws. The pointer passes
  // it by to the views under it, and it can take no keyboard focus.
  let_input_through(true);
  gtk_widget_set_can_focus(widget(), FALSE);
  if (gtk_widget_is_focus(widget()))
    gtk_window_set_focus(GTK_WINDOW(gtk_widget_get_toplevel(widget())), nullptr);
  return {};
}

void GtkShellWebView::let_input_through(bool through) {
  // The overlay holds each of its views in a window of its own, and the engine's view has its own
  // window inside that one: the pointer passes both by only when neither takes it.
  if (GtkWidget* overlay = gtk_widget_get_parent(widget()); GTK_IS_OVERLAY(overlay))
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), widget(), through ? TRUE : FALSE);
  if (through) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget(), nothing);
    cairo_region_destroy(nothing);
  } else {
    gtk_widget_input_shape_combine_region(widget(), nullptr);
  }
}

void GtkShellWebView::raise_over_other_views() {
  if (GtkWidget* overlay = gtk_widget_get_parent(widget()); GTK_IS_OVERLAY(overlay))
    gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay), widget(), -1);
}

ShellResult<> GtkShellWebView::focus() {
  if (!alive())
    return shell_failure("the web view is gone");
  gtk_widget_grab_focus(widget());
  return {};
}

ShellResult<> GtkShellWebView::set_covered(bool covered) {
  if (!alive())
    return shell_failure("the web view is gone");
  covered_page_->set_covered(covered);
  return {};
}

ShellResult<> GtkShellWebView::navigate(const Url& url) {
  if (!alive())
    return shell_failure("the web view is gone");
  webkit_web_view_load_uri(view_.get(), url.href().c_str());
  return {};
}

ShellResult<Url> GtkShellWebView::current_url() const {
  // While a load is under way the engine does not tell which address the document that still
  // shows has moved to within itself.
  if (provisional_)
    return shell_failure("a page load is under way");
  return last_committed_url();
}

ShellResult<Url> GtkShellWebView::last_committed_url() const {
  if (!alive())
    return shell_failure("the web view is gone");
  if (committed_uri_.empty())
    return shell_failure("no page has been shown yet");
  auto url = parse_url(committed_uri_);
  if (!url)
    return shell_failure("the page address does not parse");
  return *url;
}

ShellResult<> GtkShellWebView::evaluate_script(std::string_view script) {
  if (!alive())
    return shell_failure("the web view is gone");
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

ShellResult<std::shared_ptr<PageChannel>> GtkShellWebView::channel_from_argument(
    const nlohmann::json& argument) {
  if (!alive())
    return shell_failure("the web view is gone");
  if (!argument.is_string())
    return shell_failure("a channel reference is a string");
  const auto& text = argument.get_ref<const std::string&>();
  if (!text.starts_with(channel_reference_prefix))
    return shell_failure("not a channel reference");
  const std::string id = text.substr(channel_reference_prefix.size());
  if (!is_channel_id(id))
    return shell_failure("not a channel reference");
  return std::make_shared<GtkPageChannel>(app_.ui_thread(), weak_from_this(), document_, id);
}

void GtkShellWebView::offer_new_window(WebKitURIRequest* request) {
  if (auto url = request_url(request); url && spec_.on_new_window)
    (void)spec_.on_new_window(*url);
}

gboolean GtkShellWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The engine asks here for the navigations of every frame without saying which frame
      // navigates, so the hook judges a top-level navigation when its response comes (the only
      // place that tells the top-level page from a frame). Until then a navigation goes on only
      // when it can bring a response that the hook will see.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      auto url = request_url(webkit_navigation_action_get_request(action));
      // With top-level patterns the page's own navigations elsewhere are cancelled before they
      // get here, and the engine's rules stop every other top-level one before it asks anything
      // of its server; the hook judges those from the failed load.
      const bool filtered = !view->spec_.top_level_url_patterns.empty();
      if (url && (!view->spec_.on_navigation || filtered || is_judged_at_response(*url)))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      view->offer_new_window(webkit_navigation_action_get_request(action));
      // The only answer to a new window is a refusal: the shell opens no window for a page.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Only the top-level page's navigations reach the hook; a frame's never do.
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          view->spec_.on_navigation) {
        view->judged_ = true;
        auto url = request_url(webkit_response_policy_decision_get_request(response));
        view->allowed_ = url && view->spec_.on_navigation(*url);
        if (!view->allowed_) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
      }
      // A response the view cannot show would become a download; pages get no downloads.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkShellWebView::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                      gpointer self) {
  static_cast<GtkShellWebView*>(self)->offer_new_window(
      webkit_navigation_action_get_request(action));
  return nullptr;
}

gboolean GtkShellWebView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                          WebKitHitTestResult*, gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  // With nothing left to offer, no menu opens.
  return trim_context_menu(menu, view->spec_.menu_edits_text_only) ? FALSE : TRUE;
}

void GtkShellWebView::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event,
                                      gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  // The hooks may end the view's life; keep it for the rest of this call.
  auto keep = view->shared_from_this();
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      view->provisional_ = true;
      view->judged_ = false;
      view->allowed_ = false;
      view->failed_ = false;
      if (view->spec_.on_page_load)
        view->spec_.on_page_load(*view, PageLoadEvent::started);
      break;
    case WEBKIT_LOAD_COMMITTED: {
      view->provisional_ = false;
      const char* uri = webkit_web_view_get_uri(web_view);
      view->committed_uri_ = uri != nullptr ? uri : "";
      ++view->document_->generation;
      view->judge_committed_document();
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      view->provisional_ = false;
      // A load that failed leaves the document that was shown, which may have changed its
      // address within itself meanwhile.
      if (const char* uri = webkit_web_view_get_uri(web_view);
          uri != nullptr && !view->committed_uri_.empty())
        view->committed_uri_ = uri;
      if (!view->failed_ && view->allowed_) {
        view->last_shown_uri_ = view->committed_uri_;
        view->recovering_ = false;
      }
      if (view->spec_.on_page_load)
        view->spec_.on_page_load(*view, PageLoadEvent::finished);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

void GtkShellWebView::judge_committed_document() {
  // Documents that come without a response (about:blank, about:srcdoc) are judged when they
  // replace the page; a refused one gives way at once to the page it replaced.
  if (judged_ || !spec_.on_navigation)
    return;
  judged_ = true;
  auto url = parse_url(committed_uri_);
  allowed_ = url && spec_.on_navigation(*url);
  if (!allowed_)
    show_last_page_again();
}

void GtkShellWebView::show_last_page_again() {
  // Once only: a page that fails again the same way is not loaded over and over.
  if (recovering_ || last_shown_uri_.empty() || !alive())
    return;
  recovering_ = true;
  webkit_web_view_load_uri(view_.get(), last_shown_uri_.c_str());
}

gboolean GtkShellWebView::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri,
                                         GError*, gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  auto keep = view->shared_from_this();
  view->failed_ = true;
  if (!view->spec_.on_navigation)
    return FALSE;
  // A load that fails after its document replaced the page (a redirect to a document the engine
  // will not show) gives way to the page that was shown, not to the engine's error page.
  if (event == WEBKIT_LOAD_COMMITTED) {
    view->show_last_page_again();
    return view->last_shown_uri_.empty() ? FALSE : TRUE;
  }
  // A top-level navigation that failed before its response (the rules stopped it, its host
  // cannot be reached, a later navigation replaced it) has not been judged yet; it is now, so a
  // refused one still reaches the hook.
  if (!view->judged_) {
    view->judged_ = true;
    if (auto url = parse_url(failing_uri != nullptr ? failing_uri : ""))
      (void)view->spec_.on_navigation(*url);
  }
  // The engine's error page never takes the place of a page that is shown.
  return view->committed_uri_.empty() ? FALSE : TRUE;
}

void GtkShellWebView::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  // Outside a page load the address changes only within the document (history, fragments).
  if (view->provisional_ || view->committed_uri_.empty())
    return;
  const char* uri = webkit_web_view_get_uri(view->view_.get());
  if (uri != nullptr)
    view->committed_uri_ = uri;
}

gboolean GtkShellWebView::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  if (!view->alive())
    return FALSE;
  auto message = read_posted_invocation(value);
  if (!message)
    return FALSE;
  const BridgeContext bridge{view->app_, view->app_.spec(), view->app_.run_key(),
                             view->app_.ui_thread()};
  // The grants are coarse, by origin and path prefix, and hold for the document that shows; the
  // command's own check reads the address again and finds none while a load is under way.
  return receive_invocation(bridge, view->shared_from_this(), view->last_committed_url(),
                            std::move(*message), reply)
             ? TRUE
             : FALSE;
}

void GtkShellWebView::on_refused_navigation(WebKitUserContentManager*,
                                            WebKitJavascriptResult* result, gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!view->alive() || !view->spec_.on_navigation || !jsc_value_is_string(value))
    return;
  auto keep = view->shared_from_this();
  // The page stays where it is; the hook still hears of the address it asked for.
  GBytesRef text(jsc_value_to_string_as_bytes(value));
  if (auto url = parse_url(std::string(bytes_text(text.get()))))
    (void)view->spec_.on_navigation(*url);
}

void GtkShellWebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                                gpointer self) {
  auto* view = static_cast<GtkShellWebView*>(self);
  auto keep = view->shared_from_this();
  // The document is gone with its process: its channels deliver nowhere from now on.
  ++view->document_->generation;
  view->provisional_ = false;
  if (view->alive() && view->spec_.on_page_process_ended)
    view->spec_.on_page_process_ended(*view);
}

void GtkShellWebView::on_destroy(GtkWidget*, gpointer self) {
  static_cast<GtkShellWebView*>(self)->document_->alive = false;
}

}  // namespace kivo::shell::gtk
