#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "command/wallet_error.hpp"
#include "shell/credentials/credential_store.hpp"
#include "shell/files/file_system.hpp"

namespace kivo {

// Keys with this prefix are broadcast keys, kept in recovery files; every other key goes to the
// system credential store.
inline constexpr std::string_view broadcast_key_prefix = "kivostall.broadcast.";
// The wallet secret's key: it is written only while no entry exists, so that a new wallet never
// replaces one the user has not removed first.
inline constexpr std::string_view wallet_secret_key = "kivostall.wallet.v1";
// The largest secret the credential store takes, in UTF-16 code units (2,560 bytes).
inline constexpr std::size_t max_credential_secret_units = 1'280;

// The folder of the recovery files inside the per-user data folder.
std::filesystem::path recovery_folder(const std::filesystem::path& data_folder);

// What the storage commands do once their caller and size checks have passed: read, write and
// remove the stored text of one key. Values are opaque texts, stored and returned as the same
// bytes. Every operation holds `storage_lock` from before it looks at the key until its result is
// ready, so all storage of the process runs one operation at a time. The calls block (disk, the
// credential store and its unlock prompt): run them on the blocking pool.
class WalletStorage {
 public:
  // `application_identifier` names the credential-store service; `data_folder` is the per-user
  // data folder, none when it could not be resolved.
  WalletStorage(std::mutex& storage_lock, shell::CredentialStore& credentials,
                shell::FileSystem& files, std::string application_identifier,
                std::optional<std::filesystem::path> data_folder);

  // The stored text, or none when nothing is stored under the key.
  WalletResult<std::optional<std::string>> read_stored_value(std::string_view key);
  WalletResult<void> write_stored_value(std::string_view key, std::string_view value);
  // Removing what does not exist succeeds.
  WalletResult<void> remove_stored_value(std::string_view key);

  // Whether a credential-store operation is under way, from any thread. Such an operation may be
  // waiting on the store's unlock prompt, a window of the system that takes the focus for the
  // user's answer.
  bool credential_store_in_use() const { return credential_store_in_use_.load(); }

 private:
  WalletResult<shell::CredentialEntry> credential_entry(std::string_view key) const;
  WalletResult<std::filesystem::path> recovery_file_path(std::string_view key);

  WalletResult<std::optional<std::string>> read_recovery_file(std::string_view key);
  WalletResult<void> write_recovery_file(std::string_view key, std::string_view value);
  WalletResult<void> remove_recovery_file(std::string_view key);
  WalletResult<std::optional<std::string>> read_credential(std::string_view key);
  WalletResult<void> write_credential(std::string_view key, std::string_view value);
  WalletResult<void> remove_credential(std::string_view key);

  std::mutex& storage_lock_;
  shell::CredentialStore& credentials_;
  shell::FileSystem& files_;
  std::string application_identifier_;
  std::optional<std::filesystem::path> data_folder_;
  std::atomic<bool> credential_store_in_use_{false};
};

}  // namespace kivo
