// The refusal of every own command except desktop_metrics. Its codes and messages reach the market
// site unchanged, so they are part of the program's outside contract.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo {

struct WalletError {
  std::int32_t code;
  std::string message;

  // A refusal with its own message: code -32602.
  static WalletError make(std::string message);

  // The error value of an invocation's answer: {"code","message"}, in that order.
  nlohmann::json to_value() &&;
};

// Cancellation and expiry of wallet requests, and every failed caller or window check that must
// look like one to the market page: code 4001 "Wallet request cancelled.".
WalletError wallet_cancelled_error();

template <class T>
using WalletResult = std::expected<T, WalletError>;

// Reads the `failure` argument of a wallet page's answer: `value` is the argument's JSON value, or
// a null pointer when the key is absent. Gives none for an absent key or null, the record for an
// object {"code","message"} (other keys skipped) or an array [code, message], and otherwise the
// reason of the refusal.
std::expected<std::optional<WalletError>, std::string> deserialize_wallet_error(
    const nlohmann::json* value);

}  // namespace kivo
