/*
 * Checks a storage_set request before any storage work and supplies the error used when a storage
 * operation ends without a result. A refusal from the caller check is returned unchanged, and only
 * a passed caller check reaches the size test.
 */
#include "wallet/storage/storage_command.hpp"

namespace kivo {

WalletResult<void> check_storage_value_size(std::string_view value) {
  // The limit counts bytes, not characters, so a value of exactly 80,000 bytes passes and one of
  // 80,001 bytes is refused.
  if (value.size() > max_storage_value_bytes) {
    return std::unexpected(WalletError::make("Storage value too large."));
  }
  return {};
}

WalletResult<void> admit_storage_set(WalletResult<void> caller_check, std::string_view value) {
  if (!caller_check) {
    return caller_check;
  }
  return check_storage_value_size(value);
}

WalletError wallet_storage_failed_error() {
  return WalletError::make("Wallet storage failed.");
}

}  // namespace kivo
