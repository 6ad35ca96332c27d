// Which server certificates the web engine accepts beyond the system's certificate store.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell_error.hpp"

namespace kivo::shell::gtk {

// A production build accepts nothing beyond the system store. A test-profile build accepts the
// loopback fixtures' certificate, generated in its build folder, for the fixture hosts only.
ShellResult<> trust_test_fixtures(WebKitWebContext* context);

}  // namespace kivo::shell::gtk
