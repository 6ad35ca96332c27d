/*
 * Launches a URL through GIO's default handler for its scheme and reports GLib's error text on
 * failure; builds without a test record path use this opener.
 */
#include "shell/gtk/system_opener.hpp"

#include <gio/gio.h>

#include "shell/gtk/gobject_ref.hpp"

namespace kivo::shell::gtk {

ShellResult<> SystemOpener::open(const Url& url) {
  GError* raw_error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.href().c_str(), nullptr, &raw_error)) {
    GErrorRef error(raw_error);
    return shell_failure("the default handler could not be started: " + error_text(error.get()));
  }
  return {};
}

#ifndef KIVO_TEST_OPENER_RECORD
std::unique_ptr<Opener> make_opener(const std::filesystem::path&) {
  return std::make_unique<SystemOpener>();
}
#endif

}  // namespace kivo::shell::gtk
