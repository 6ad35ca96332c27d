// Compiled into production builds only (see CMakeLists.txt).
#include "shell/gtk/test_trust.hpp"

namespace kivo::shell::gtk {

ShellResult<> trust_test_fixtures(WebKitWebContext*) {
  return {};
}

}  // namespace kivo::shell::gtk
