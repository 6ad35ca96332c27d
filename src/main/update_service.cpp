/*
 * Builds the shared update service from the compiled configuration. The updater plugin's settings
 * supply the feed and public key, and the compiled app version becomes both the running version
 * and the user-agent suffix. The service also gets a POSIX file system and the per-user data
 * folder named by the app identifier.
 */
#include "main/update_service.hpp"

#include <string>

#include "kivo/build_settings.hpp"
#include "shell/files/posix_file_system.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/updater/linux_updater.hpp"

namespace kivo {

std::shared_ptr<updates::UpdateService> build_update_service(const config::CompiledConfig& config) {
  const nlohmann::json& settings = config.plugin_settings.at("updater");
  shell::UpdaterSettings updater;
  // Only the first listed endpoint is used; a missing key or an empty list makes at() throw.
  updater.feed_url = settings.at("endpoints").at(0).get<std::string>();
  updater.public_key = settings.at("publicKey").get<std::string>();
  updater.running_version = {
      config.app_version.major, config.app_version.minor, config.app_version.patch, {}, ""};
  updater.install_root = shell::install_root_from_setting(build_settings::install_root);
  // Package name and dotted version, e.g. version 1.2.3 gives "<package>/1.2.3".
  updater.user_agent =
      std::string(config.package_name) + "/" + std::to_string(config.app_version.major) + "." +
      std::to_string(config.app_version.minor) + "." + std::to_string(config.app_version.patch);
#ifdef KIVO_TEST_TLS_CERTIFICATE
  // Test-profile builds fetch from the loopback fixtures, whose certificate is made per build.
  updater.ca_file = KIVO_TEST_TLS_CERTIFICATE;
#endif
  auto service = std::make_shared<updates::UpdateService>();
  service->updater = shell::make_linux_updater(std::move(updater));
  service->files = std::make_unique<shell::PosixFileSystem>();
  service->data_folder = shell::gtk::user_data_folder(config.identifier);
  return service;
}

}  // namespace kivo
