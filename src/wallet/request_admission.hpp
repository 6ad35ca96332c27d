// The checks a wallet request passes before any web-view work: its parameters, their compact size
// and its method. They run once, on the compact text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "command/wallet_error.hpp"
#include "json/json.hpp"

namespace kivo::wallet {

// Compact parameter text up to this many bytes may carry any listed method.
inline constexpr std::size_t ordinary_params_limit = 96'000;
// Longer text, up to this many bytes, is only accepted as a personal_sign of a large message.
inline constexpr std::size_t large_params_limit = 1'051'648;

enum class ParamsSize { ordinary, large, too_large };

ParamsSize classify_params_size(std::size_t compact_bytes);

WalletError request_too_large_error();

// The compact text of the parameters when the request may go on; "Invalid wallet parameters." when
// params is not an array, "Request too large." or "Unsupported wallet method." as the size and
// method rules decide.
WalletResult<std::string> admit_wallet_request(std::string_view method, const json::Value& params);

}  // namespace kivo::wallet
