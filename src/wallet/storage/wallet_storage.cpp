/*
 * Routes each stored key to one of two backends. Keys that begin with the broadcast prefix become
 * JSON files in a "recovery" folder under the data folder, and every other key goes to the system
 * credential store. Each public read, write and remove takes the shared storage lock before it
 * looks at the key and then dispatches to that key's backend. Credential operations also raise the
 * in-use flag for their whole duration. Every backend operation validates the key first, through
 * credential_entry or recovery_file_path, and maps the backend's error codes to the user-facing
 * messages.
 */
#include "wallet/storage/wallet_storage.hpp"

#include <sodium.h>

#include <utility>

#include "policy/allow_lists.hpp"
#include "text/utf8.hpp"
#include "wallet/storage/storage_command.hpp"

namespace kivo {
namespace {

using shell::AtomicWriteError;
using shell::CredentialError;
using shell::FileError;

// A plain prefix match, so a key equal to the prefix alone also counts as a broadcast key; it must
// still pass is_allowed_storage_key later.
bool is_broadcast_key(std::string_view key) {
  return key.starts_with(broadcast_key_prefix);
}

WalletError store_unavailable() {
  return WalletError::make("The system credential store is unavailable.");
}

WalletError credential_not_saved() {
  return WalletError::make("Wallet could not be saved in the system credential store.");
}

WalletError recovery_directory_unavailable() {
  return WalletError::make("Recovery directory unavailable.");
}

WalletError recovery_unreadable() {
  return WalletError::make("Pending transaction recovery could not be read.");
}

// commit_failed leaves the switch and gets the message below, as would any value outside the three
// listed cases.
WalletError atomic_write_refusal(AtomicWriteError error) {
  switch (error) {
    case AtomicWriteError::create_failed:
      return WalletError::make("Recovery storage unavailable.");
    case AtomicWriteError::write_failed:
      return WalletError::make("Recovery could not be saved.");
    case AtomicWriteError::commit_failed:
      break;
  }
  return WalletError::make("Recovery could not be committed.");
}

// A secret read only to learn whether it exists, or one that is refused, goes no further.
void wipe(std::string& secret) {
  // Zeroes the bytes in place without changing the size, so the caller's string still holds a
  // zeroed buffer of the same length afterwards.
  sodium_memzero(secret.data(), secret.size());
}

}  // namespace

// Builds the path only; recovery_file_path creates the folder when it is needed.
std::filesystem::path recovery_folder(const std::filesystem::path& data_folder) {
  return data_folder / "recovery";
}

WalletStorage::WalletStorage(std::mutex& storage_lock, shell::CredentialStore& credentials,
                             shell::FileSystem& files, std::string application_identifier,
                             std::optional<std::filesystem::path> data_folder)
    : storage_lock_(storage_lock),
      credentials_(credentials),
      files_(files),
      application_identifier_(std::move(application_identifier)),
      data_folder_(std::move(data_folder)) {}

namespace {

// Marks the credential store in use while it lives; operations run one at a time under the
// storage lock, so one flag serves them all.
class CredentialStoreUse {
 public:
  // The flag is cleared in the destructor, so it stays true until the operation returns, including
  // when it leaves by an exception.
  explicit CredentialStoreUse(std::atomic<bool>& in_use) : in_use_(in_use) { in_use_ = true; }
  ~CredentialStoreUse() { in_use_ = false; }
  CredentialStoreUse(const CredentialStoreUse&) = delete;
  CredentialStoreUse& operator=(const CredentialStoreUse&) = delete;

 private:
  std::atomic<bool>& in_use_;
};

}  // namespace

WalletResult<std::optional<std::string>> WalletStorage::read_stored_value(std::string_view key) {
  // The lock is taken before the key is inspected, so the prefix test and the backend call see no
  // interleaved operation.
  const std::scoped_lock guard(storage_lock_);
  if (is_broadcast_key(key))
    return read_recovery_file(key);
  // The marker is created only on the credential path, so recovery-file operations never report
  // the credential store as in use.
  const CredentialStoreUse use(credential_store_in_use_);
  return read_credential(key);
}

WalletResult<void> WalletStorage::write_stored_value(std::string_view key, std::string_view value) {
  const std::scoped_lock guard(storage_lock_);
  if (is_broadcast_key(key))
    return write_recovery_file(key, value);
  const CredentialStoreUse use(credential_store_in_use_);
  return write_credential(key, value);
}

WalletResult<void> WalletStorage::remove_stored_value(std::string_view key) {
  const std::scoped_lock guard(storage_lock_);
  if (is_broadcast_key(key))
    return remove_recovery_file(key);
  const CredentialStoreUse use(credential_store_in_use_);
  return remove_credential(key);
}

// The Secret Service is reached by each operation itself, so "the store cannot provide the entry"
// shows as CredentialError::unavailable from whichever operation runs first.
WalletResult<shell::CredentialEntry> WalletStorage::credential_entry(std::string_view key) const {
  // The entry is keyed by service and user name, and the target name joins them: key "abc" with
  // identifier "app" gives target "abc.app".
  if (!is_allowed_storage_key(key)) {
    return std::unexpected(WalletError::make("Invalid storage key."));
  }
  std::string user_name(key);
  std::string target_name = user_name + "." + application_identifier_;
  return shell::CredentialEntry{application_identifier_, std::move(user_name),
                                std::move(target_name)};
}

WalletResult<std::filesystem::path> WalletStorage::recovery_file_path(std::string_view key) {
  // Both tests are required, so an allowed key without the broadcast prefix is refused here even
  // if a caller were to pass one.
  if (!is_allowed_storage_key(key) || !is_broadcast_key(key)) {
    return std::unexpected(WalletError::make("Invalid recovery key."));
  }
  if (!data_folder_) {
    return std::unexpected(recovery_directory_unavailable());
  }
  const std::filesystem::path folder = recovery_folder(*data_folder_);
  // The folder is created on every call, including reads and removals, so a missing folder is
  // never mistaken for a missing file.
  if (!files_.make_folder_path(folder)) {
    return std::unexpected(recovery_directory_unavailable());
  }
  return folder / (std::string(key) + ".json");
}

WalletResult<std::optional<std::string>> WalletStorage::read_recovery_file(std::string_view key) {
  const auto path = recovery_file_path(key);
  if (!path) {
    return std::unexpected(path.error());
  }
  // The read is capped at the same byte limit that storage_set enforces. Only a missing file means
  // nothing is stored; any other failure is reported as unreadable.
  auto content = files_.read_whole_file(*path, max_storage_value_bytes);
  if (!content) {
    if (content.error() == FileError::missing) {
      return std::nullopt;
    }
    return std::unexpected(recovery_unreadable());
  }
  // Content that is not well-formed UTF-8 is refused, so the callers only ever receive valid text.
  if (!is_valid_utf8(*content)) {
    return std::unexpected(recovery_unreadable());
  }
  return std::move(*content);
}

WalletResult<void> WalletStorage::write_recovery_file(std::string_view key,
                                                      std::string_view value) {
  const auto path = recovery_file_path(key);
  if (!path) {
    return std::unexpected(path.error());
  }
  if (const auto written = files_.atomic_write(*path, value); !written) {
    return std::unexpected(atomic_write_refusal(written.error()));
  }
  return {};
}

WalletResult<void> WalletStorage::remove_recovery_file(std::string_view key) {
  const auto path = recovery_file_path(key);
  if (!path) {
    return std::unexpected(path.error());
  }
  if (!files_.remove_file(*path)) {
    return std::unexpected(WalletError::make("Recovery could not be removed."));
  }
  return {};
}

WalletResult<std::optional<std::string>> WalletStorage::read_credential(std::string_view key) {
  const auto entry = credential_entry(key);
  if (!entry) {
    return std::unexpected(entry.error());
  }
  auto secret = credentials_.read_secret(*entry);
  if (!secret) {
    // Missing means nothing is stored, and unavailable gets its own message. Locked and failed
    // fall through to the shared message below, which asks the user to unlock the store.
    switch (secret.error()) {
      case CredentialError::missing:
        return std::nullopt;
      case CredentialError::unavailable:
        return std::unexpected(store_unavailable());
      case CredentialError::locked:
      case CredentialError::failed:
        break;
    }
  } else if (is_valid_utf8(*secret)) {
    return std::move(*secret);
  } else {
    wipe(*secret);
  }
  return std::unexpected(
      WalletError::make("Wallet storage could not be read. Unlock your system credential store."));
}

WalletResult<void> WalletStorage::write_credential(std::string_view key, std::string_view value) {
  const auto entry = credential_entry(key);
  if (!entry) {
    return std::unexpected(entry.error());
  }
  // The wallet secret is written only when no entry exists. Any existing entry, readable or not,
  // is wiped and refused; only a confirmed missing entry lets the write go on.
  if (key == wallet_secret_key) {
    auto existing = credentials_.read_secret(*entry);
    if (existing) {
      const bool readable = is_valid_utf8(*existing);
      wipe(*existing);
      return std::unexpected(WalletError::make(readable ? "A wallet already exists."
                                                        : "Wallet storage could not be read."));
    }
    // An unavailable store is reported as such, while locked or failed reads refuse the write
    // because the existing entry cannot be ruled out.
    if (existing.error() == CredentialError::unavailable) {
      return std::unexpected(store_unavailable());
    }
    if (existing.error() != CredentialError::missing) {
      return std::unexpected(WalletError::make("Wallet storage could not be read."));
    }
  }
  // The store's own limit, tested here so that every store refuses the same secrets.
  if (utf16_length(value) > max_credential_secret_units) {
    // For example, 1,281 ASCII characters are refused, while 640 characters above U+FFFF (two
    // units each, 1,280 in all) are accepted.
    return std::unexpected(credential_not_saved());
  }
  // Only an unavailable store gets its own message; every other write failure reads as "not
  // saved".
  if (const auto written = credentials_.write_secret(*entry, value); !written) {
    return std::unexpected(written.error() == CredentialError::unavailable
                               ? store_unavailable()
                               : credential_not_saved());
  }
  return {};
}

WalletResult<void> WalletStorage::remove_credential(std::string_view key) {
  const auto entry = credential_entry(key);
  if (!entry) {
    return std::unexpected(entry.error());
  }
  const auto deleted = credentials_.delete_secret(*entry);
  if (!deleted) {
    switch (deleted.error()) {
      // Deleting an entry that is not there counts as success, which makes removal idempotent.
      case CredentialError::missing:
        return {};
      case CredentialError::unavailable:
        return std::unexpected(store_unavailable());
      case CredentialError::locked:
      case CredentialError::failed:
        break;
    }
    return std::unexpected(WalletError::make("Wallet storage could not be removed."));
  }
  return {};
}

}  // namespace kivo
