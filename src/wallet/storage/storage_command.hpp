#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "command/wallet_error.hpp"

namespace kivo {

// The largest value storage_set takes, in UTF-8 bytes.
inline constexpr std::size_t max_storage_value_bytes = 80'000;

WalletResult<void> check_storage_value_size(std::string_view value);

// The checks storage_set makes on the async worker before any storage work, in their order: the
// caller check's refusal first and unchanged, then the size limit. storage_get and
// storage_delete answer the caller check's refusal alone.
WalletResult<void> admit_storage_set(WalletResult<void> caller_check, std::string_view value);

WalletError wallet_storage_failed_error();

// A storage command's answer once its blocking call is over: the operation's own result, or
// "Wallet storage failed." when the call ended without one (it failed abnormally or was
// cancelled).
template <class T>
WalletResult<T> finish_storage_command(std::optional<WalletResult<T>> blocking_result) {
  if (!blocking_result) {
    return std::unexpected(wallet_storage_failed_error());
  }
  return std::move(*blocking_result);
}

}  // namespace kivo
