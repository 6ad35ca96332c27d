/*
 * Admits a wallet request by the compact JSON size of its parameters: ordinary sizes need a
 * supported method, large ones must be a personal_sign of hex data by a wallet address, and sizes
 * above the large limit are refused.
 */
#include "wallet/request_admission.hpp"

#include <utility>

#include "policy/allow_lists.hpp"
#include "wallet/wallet_methods.hpp"

namespace kivo::wallet {
namespace {

// A large request is acceptable only as a message to sign by one account.
bool is_large_personal_sign(std::string_view method, const json::Value& params) {
  // Exactly two parameters: the data first, then the signing address, which must be a string.
  if (method != "personal_sign" || params.size() != 2)
    return false;
  const json::Value& address = params[1];
  return is_hex_data(&params[0]) && address.is_string() &&
         is_wallet_address(address.get_ref<const std::string&>());
}

}  // namespace

ParamsSize classify_params_size(std::size_t compact_bytes) {
  // Both limits are inclusive: a size equal to a limit stays in the smaller class.
  if (compact_bytes > large_params_limit)
    return ParamsSize::too_large;
  if (compact_bytes > ordinary_params_limit)
    return ParamsSize::large;
  return ParamsSize::ordinary;
}

WalletError request_too_large_error() {
  return WalletError::make("Request too large.");
}

WalletResult<std::string> admit_wallet_request(std::string_view method, const json::Value& params) {
  if (!params.is_array())
    return std::unexpected(WalletError::make("Invalid wallet parameters."));
  // The same serialized text is measured and returned, so the size checked is the size forwarded.
  std::string params_text = json::write(params);
  switch (classify_params_size(params_text.size())) {
    case ParamsSize::too_large:
      return std::unexpected(request_too_large_error());
    case ParamsSize::large:
      if (!is_large_personal_sign(method, params))
        return std::unexpected(request_too_large_error());
      return params_text;
    case ParamsSize::ordinary:
      if (!is_wallet_method(method))
        return std::unexpected(WalletError::make("Unsupported wallet method."));
      return params_text;
  }
  std::unreachable();
}

}  // namespace kivo::wallet
