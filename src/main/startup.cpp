#include "main/startup.hpp"

#include <cstdio>
#include <string_view>

#include "config/assets.hpp"
#include "main/command_table.hpp"
#include "main/configuration_thread.hpp"
#include "main/focus_market_window.hpp"
#include "main/invoke_handler.hpp"
#include "main/market_window.hpp"
#include "main/shell_policy.hpp"
#include "main/update_service.hpp"
#include "metrics/metrics.hpp"
#include "runtime_manifest/runtime_manifests.hpp"
#include "shell/credentials/secret_service_store.hpp"
#include "shell/files/posix_file_system.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/http/build_http_client.hpp"
#include "shell/http/tls_provider.hpp"
#include "updates/update_task.hpp"
#include "updates/updates.hpp"
#include "wallet/broker.hpp"
#include "wallet/storage_commands.hpp"

namespace kivo {

namespace {

constexpr int startup_failure_code = 101;

int fail_start(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  return startup_failure_code;
}

shell::HttpClientOptions manifest_client_options() {
  auto options = shell::manifest_http_client_options();
#ifdef KIVO_TEST_TLS_CERTIFICATE
  // Test-profile builds fetch from the loopback fixtures, whose certificate is made per build.
  options.ca_file = KIVO_TEST_TLS_CERTIFICATE;
#endif
  return options;
}

}  // namespace

int run_program(std::vector<std::string> command_line) {
  // 1-2. The application builder; the single-instance guard comes first. The GTK backend draws the
  // run key and makes the guard's test when the application is built (step 12).
  shell::AppSpec spec;
  spec.on_second_start = &focus_market_window;
  // 3. The system opener is the GTK backend's own.

  // 4. Shared state objects, in their order: Metrics, Broker, Updates, then RuntimeManifests (7).
  spec.states.add(std::make_shared<Metrics>());
  auto broker = std::make_shared<wallet::Broker>();
  spec.states.add(broker);
  spec.states.add(std::make_shared<updates::Updates>());

  // 5. An already installed provider is no failure; one that cannot be set up fails the client.
  (void)shell::install_tls_provider();

  // 6. The manifest HTTP client.
  auto manifest_client = shell::build_http_client(manifest_client_options());
  if (!manifest_client)
    return fail_start("native manifest HTTP client", manifest_client.error().message);

  // 7. RuntimeManifests owns the manifest client; the cache file is written on the real disk.
  spec.states.add(std::make_shared<runtime_manifest::RuntimeManifests>(
      std::move(*manifest_client), std::make_unique<shell::PosixFileSystem>()));

  // 8. The update service needs the compiled update settings: it is registered below, once the
  // configuration is built (10-11).

  // 9. The command dispatch and the set-up hook.
  spec.invoke_handler = &invoke_handler;
  std::shared_ptr<const config::CompiledConfig> config;
  spec.setup = [&config](shell::App& app) -> shell::ShellResult<> {
    auto window = setup_market_window(app, config->product_name, config::bridge_script());
    if (window)
      app.runtime().start_task(updates::check_for_update(app));
    return window;
  };

  // 10-11. The compiled configuration, built on its own thread.
  auto built = build_configuration(config::asset_table());
  if (!built)
    return fail_start("unable to create thread with 8MiB stack", built.error());
  config = std::move(*built);

  // The storage commands' state: the session's Secret Service and the per-user data folder, both
  // keyed by the identifier.
  spec.states.add(std::make_shared<wallet::StorageService>(
      broker->storage_lock, std::make_unique<shell::SecretServiceStore>(),
      std::make_unique<shell::PosixFileSystem>(), std::string(config->identifier),
      shell::gtk::user_data_folder(config->identifier)));

  // The update service, from the compiled update settings.
  spec.states.add(build_update_service(*config));

  // 12. The application; the single-instance guard makes its test here.
  spec.identifier = std::string(config->identifier);
  spec.policy = shell_policy(config);
  spec.policy.max_arguments_bytes = largest_command_arguments();
  spec.window_icon = shell_window_icon(config->default_window_icon);
  auto app = shell::gtk::GtkApp::build(std::move(spec), std::move(command_line));
  if (!app)
    return fail_start("kivo.stall desktop startup failed", app.error().message);
  if (std::holds_alternative<shell::gtk::GtkApp::HandedOver>(*app))
    return 0;

  // 13. The event loop, until the program ends. A start-up step that the web engine finishes only
  // once the loop runs (compiling the market view's content rules) fails as the build does.
  auto ended = std::get<std::unique_ptr<shell::gtk::GtkApp>>(*app)->run();
  if (!ended)
    return fail_start("kivo.stall desktop startup failed", ended.error().message);
  return *ended;
}

}  // namespace kivo
