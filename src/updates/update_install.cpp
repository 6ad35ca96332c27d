/*
 * Runs "Update & restart". update_install checks on the UI thread that the caller is the banner,
 * then claims the install and copies the pending offer under the Updates lock. install_offer
 * downloads and verifies on the blocking pool, then polls until the wallet is idle or the deadline
 * passes. It then installs on the blocking pool and asks for a restart on the UI thread. Each
 * failure maps to one of the fixed sentences below, which update_install posts as the "error"
 * status after clearing both install flags.
 */
#include "updates/update_install.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/runtime/runtime.hpp"
#include "updates/banner_commands.hpp"
#include "updates/banner_page.hpp"
#include "updates/package_download.hpp"
#include "updates/update_service.hpp"
#include "updates/update_status.hpp"
#include "updates/updates.hpp"
#include "updates/wallet_idle.hpp"
#include "wallet/broker.hpp"
#include "wallet/storage/wallet_storage.hpp"

namespace kivo::updates {
namespace {

constexpr std::string_view download_failed =
    "Download could not be verified. Check your connection and retry.";
constexpr std::string_view recovery_unknown = "Transaction recovery could not be checked.";
constexpr std::string_view wallet_busy =
    "Finish or recover your wallet transaction, then retry the update.";
constexpr std::string_view install_ended_abnormally = "Installation failed. Retry the update.";
constexpr std::string_view installer_failed = "Could not install. Check app permissions and retry.";

struct InstallEndedAbnormally {};
using InstallOutcome =
    std::variant<std::filesystem::path, shell::InstallError, InstallEndedAbnormally>;

// The installer on the blocking pool; an exception out of it (memory, a library) is an abnormal
// end, not a crash of the program.
InstallOutcome run_update_install(shell::Updater& updater, const UpdateOffer& offer,
                                  const std::string& package) {
  try {
    // An installer error becomes the InstallError alternative; success gives the path of the
    // program to restart into.
    auto installed = updater.install(offer.version, package, package_unpack_limits);
    if (!installed)
      return installed.error();
    return *installed;
  } catch (...) {
    return InstallEndedAbnormally{};
  }
}

// The steps after the start; none once the restart is asked for, else the failure's text.
shell::Task<std::optional<std::string_view>> install_offer(shell::App& app, Updates& updates,
                                                           const UpdateOffer& offer) {
  UpdateService& service = app.state<UpdateService>();
  wallet::Broker& broker = app.state<wallet::Broker>();
  shell::Runtime& runtime = app.runtime();

  // The program's end stops the download: nothing keeps a process without a window waiting.
  auto package = co_await runtime.run_blocking([&] {
    return download_verified_package(updates, *service.updater, offer, runtime.stop_token());
  });
  if (!package)
    co_return download_failed;

  set_update_status(updates, "waiting", std::nullopt, "Finish your wallet request to restart.");
  // Without a data folder the recovery records cannot be listed, so the install stops before the
  // broker is marked.
  if (!service.data_folder)
    co_return recovery_unknown;
  const std::filesystem::path recovery = recovery_folder(*service.data_folder);
  // 180 s of 500 ms polls is about 360 tries.
  const shell::MonotonicTime deadline = runtime.clock().now() + idle_wait_limit;
  // Each try takes the broker's locks; on success update_installing stays set and new wallet
  // requests stay blocked until a failure clears it.
  while (!mark_installing_when_idle(broker, *service.files, recovery)) {
    if (runtime.clock().now() >= deadline)
      co_return wallet_busy;
    co_await runtime.sleep_for(idle_poll_interval);
  }

  set_update_status(updates, "installing", std::nullopt, "");
  auto outcome = co_await runtime.run_blocking(
      [&] { return run_update_install(*service.updater, offer, *package); });
  if (std::holds_alternative<InstallEndedAbnormally>(outcome))
    co_return install_ended_abnormally;
  if (std::holds_alternative<shell::InstallError>(outcome))
    co_return installer_failed;
  const std::filesystem::path& program = std::get<std::filesystem::path>(outcome);
  // The restart runs on the UI thread; a true answer means it was asked for and no status follows.
  if (co_await runtime.on_ui([&] { return app.restart(program); }))
    co_return std::nullopt;
  // The new version cannot start: the launcher is to start the one that runs, which goes on.
  (void)co_await runtime.run_blocking([&] { return service.updater->restore_previous(); });
  co_return installer_failed;
}

}  // namespace

shell::Task<WalletResult<void>> update_install(const CommandCaller& caller) {
  shell::App& app = caller.app;
  // A shared copy keeps the view alive across the await.
  const std::shared_ptr<shell::WebView> view = caller.web_view;
  auto allowed = co_await app.runtime().on_ui(
      [&] { return require_update_banner_caller(*view, app.local_origin()); });
  if (!allowed)
    co_return std::unexpected(allowed.error());

  Updates& updates = app.state<Updates>();
  std::optional<UpdateOffer> offer;
  {
    // The test and the claim happen under one lock, so two concurrent calls cannot both start.
    auto state = updates.lock_state();
    if (state->install_running)
      co_return std::unexpected(update_in_progress_error());
    if (!state->pending_update)
      co_return std::unexpected(WalletError::make("No update is available."));
    // A copy, so an offer that a later check records does not change the install under way.
    offer = state->pending_update;
    state->install_running = true;
  }
  set_update_status(updates, "downloading", std::nullopt, "");

  auto failure = co_await install_offer(app, updates, *offer);
  if (failure) {
    // Each flag is cleared under its own lock, never both at once, as the Updates lock requires.
    app.state<wallet::Broker>().lock_state()->update_installing = false;
    updates.lock_state()->install_running = false;
    set_update_status(updates, "error", std::nullopt, *failure);
  }
  // Success even after a failure: the banner already holds the error status.
  co_return WalletResult<void>{};
}

}  // namespace kivo::updates
