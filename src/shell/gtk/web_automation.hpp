// WebDriver automation of the web views, for desktop tests. The build compiles it in only for the
// test profile (KIVO_WEB_AUTOMATION); in a production build both functions do nothing, so no
// driver can ever take control of a user's wallet.
#pragma once

#include <webkit2/webkit2.h>

namespace kivo::shell::gtk {

class GtkApp;

// True when this build allows automation and the program was started by a WebDriver; web views are
// then created under the driver's control.
bool started_by_webdriver();

// Lets a WebDriver session drive the application's web views. Each web view is one window handle
// of the session; a session asking for a new browsing context is given the first web view, since
// the program opens no windows on anyone's request.
void allow_webdriver_sessions(GtkApp& app, WebKitWebContext* context);

}  // namespace kivo::shell::gtk
