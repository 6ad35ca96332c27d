/*
 * Opens the web context to WebDriver sessions only when the build defines KIVO_WEB_AUTOMATION and
 * the environment names an inspector server; otherwise both functions do nothing. Once this is
 * allowed, each session that starts is labelled with the app's identifier, and it is handed the
 * app's first web view whenever it asks for a new one.
 */
#include "shell/gtk/web_automation.hpp"

#ifdef KIVO_WEB_AUTOMATION
#include <glib.h>

#include "shell/gtk/gtk_app.hpp"
#endif

namespace kivo::shell::gtk {

#ifdef KIVO_WEB_AUTOMATION

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer app) {
  return static_cast<GtkApp*>(app)->first_web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, static_cast<GtkApp*>(app)->spec().identifier.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), app);
}

}  // namespace

bool started_by_webdriver() {
  // WebKitWebDriver names the address it waits on in the environment of the program it starts.
  return g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

void allow_webdriver_sessions(GtkApp& app, WebKitWebContext* context) {
  if (!started_by_webdriver())
    return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The connection keeps the address of app and casts it back to a GtkApp in both callbacks, so
  // the GtkApp must outlive the context.
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), &app);
}

#else

bool started_by_webdriver() {
  return false;
}

void allow_webdriver_sessions(GtkApp&, WebKitWebContext*) {}

#endif

}  // namespace kivo::shell::gtk
