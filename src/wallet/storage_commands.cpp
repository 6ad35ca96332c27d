/*
 * Implements the three storage commands. Each first confirms on the UI thread that the caller is
 * the local wallet page, then runs one WalletStorage operation on the blocking pool. storage_set
 * also applies the value size limit through admit_storage_set before any storage work. run_storage
 * turns an exception or a missing result into the generic storage failure.
 */
#include "wallet/storage_commands.hpp"

#include <type_traits>
#include <utility>

#include "shell/runtime/runtime.hpp"
#include "wallet/callers.hpp"
#include "wallet/storage/storage_command.hpp"

namespace kivo::wallet {
namespace {

// The caller's address is read on the UI thread.
shell::Task<WalletResult<void>> check_local_wallet_caller(const CommandCaller& caller) {
  shell::App& app = caller.app;
  // The shared_ptr copy keeps the web view alive across the suspension, and the lambda can capture
  // by reference because this frame outlives the on_ui call.
  const std::shared_ptr<shell::WebView> view = caller.web_view;
  co_return co_await app.runtime().on_ui(
      [&] { return require_local_wallet_caller(*view, app.local_origin()); });
}

// Runs one storage operation on the blocking pool. The operation takes the storage lock itself, on
// the blocking thread; one that ends without a result answers "Wallet storage failed.".
template <class Operation>
shell::Task<std::invoke_result_t<Operation&, WalletStorage&>> run_storage(shell::App& app,
                                                                          Operation operation) {
  using Result = std::invoke_result_t<Operation&, WalletStorage&>;
  // The storage is looked up before suspending, and the lambda below refers to it by reference
  // while it runs on the blocking thread.
  WalletStorage& storage = app.state<StorageService>().storage();
  auto outcome = co_await app.runtime().run_blocking([&]() -> std::optional<Result> {
    // Any exception becomes an empty optional, which finish_storage_command turns into "Wallet
    // storage failed.".
    try {
      return operation(storage);
    } catch (...) {
      return std::nullopt;
    }
  });
  co_return finish_storage_command(std::move(outcome));
}

}  // namespace

// credentials_ and files_ are declared before storage_, so they are initialised first and the
// dereferences here are valid; reordering the members would break this.
StorageService::StorageService(std::mutex& storage_lock,
                               std::unique_ptr<shell::CredentialStore> credentials,
                               std::unique_ptr<shell::FileSystem> files,
                               std::string application_identifier,
                               std::optional<std::filesystem::path> data_folder)
    : credentials_(std::move(credentials)),
      files_(std::move(files)),
      storage_(storage_lock, *credentials_, *files_, std::move(application_identifier),
               std::move(data_folder)) {}

shell::Task<WalletResult<json::Value>> storage_get(const CommandCaller& caller, std::string key) {
  if (auto allowed = co_await check_local_wallet_caller(caller); !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  auto stored = co_await run_storage(
      caller.app, [&](WalletStorage& storage) { return storage.read_stored_value(key); });
  if (!stored)
    co_return std::unexpected(std::move(stored.error()));
  // A stored text becomes a JSON string, and an absent one becomes JSON null.
  co_return *stored ? json::Value(std::move(**stored)) : json::Value(nullptr);
}

shell::Task<WalletResult<void>> storage_set(const CommandCaller& caller, std::string key,
                                            std::string value) {
  // The caller check is awaited first, and its refusal is returned as is; the size limit is only
  // applied once the caller is accepted.
  if (auto admitted = admit_storage_set(co_await check_local_wallet_caller(caller), value);
      !admitted)
    co_return admitted;
  // key and value live in this coroutine's frame, so capturing them by reference is valid until
  // run_storage completes.
  co_return co_await run_storage(
      caller.app, [&](WalletStorage& storage) { return storage.write_stored_value(key, value); });
}

shell::Task<WalletResult<void>> storage_delete(const CommandCaller& caller, std::string key) {
  if (auto allowed = co_await check_local_wallet_caller(caller); !allowed)
    co_return allowed;
  co_return co_await run_storage(
      caller.app, [&](WalletStorage& storage) { return storage.remove_stored_value(key); });
}

}  // namespace kivo::wallet
