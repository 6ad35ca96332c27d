// The wallet page's storage commands: the stored wallet secret, the connected flag and the recovery
// records, each read and written whole.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "json/json.hpp"
#include "shell/credentials/credential_store.hpp"
#include "shell/files/file_system.hpp"
#include "shell/runtime/task.hpp"
#include "wallet/storage/wallet_storage.hpp"

namespace kivo::wallet {

// The storage commands' shared state: the wallet's storage over the credential store and the
// per-user files it owns.
class StorageService {
 public:
  StorageService(std::mutex& storage_lock, std::unique_ptr<shell::CredentialStore> credentials,
                 std::unique_ptr<shell::FileSystem> files, std::string application_identifier,
                 std::optional<std::filesystem::path> data_folder);

  WalletStorage& storage() { return storage_; }
  const WalletStorage& storage() const { return storage_; }

 private:
  std::unique_ptr<shell::CredentialStore> credentials_;
  std::unique_ptr<shell::FileSystem> files_;
  WalletStorage storage_;
};

// The stored text as a JSON string, or null when nothing is stored under the key.
shell::Task<WalletResult<json::Value>> storage_get(const CommandCaller& caller, std::string key);
shell::Task<WalletResult<void>> storage_set(const CommandCaller& caller, std::string key,
                                            std::string value);
shell::Task<WalletResult<void>> storage_delete(const CommandCaller& caller, std::string key);

}  // namespace kivo::wallet
