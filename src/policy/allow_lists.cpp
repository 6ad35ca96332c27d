/*
 * Implements the wallet address, storage key and hex data tests on top of one check: "0x" followed
 * only by hex digits.
 */
#include "policy/allow_lists.hpp"

#include <algorithm>
#include <cstddef>

#include "policy/character_classes.hpp"

namespace kivo {
namespace {

constexpr std::size_t address_hex_digits = 40;
// "0x" and 1,050,624 hex digits: the largest personal_sign payload the wallet accepts.
constexpr std::size_t max_hex_data_length = 2 + 1'050'624;

bool is_prefixed_hex(std::string_view text) {
  return text.starts_with("0x") && std::ranges::all_of(text.substr(2), is_hex_digit);
}

}  // namespace

bool is_wallet_address(std::string_view text) {
  // Exactly 42 characters are required; is_prefixed_hex then rejects any byte that is not a hex
  // digit.
  return text.size() == 2 + address_hex_digits && is_prefixed_hex(text);
}

bool is_allowed_storage_key(std::string_view key) {
  constexpr std::string_view broadcast_prefix = "kivostall.broadcast.v1.4663.";
  if (key == "kivostall.wallet.v1" || key == "kivostall.wallet.active.v1") {
    return true;
  }
  // The suffix after the broadcast prefix must itself be a full wallet address.
  return key.starts_with(broadcast_prefix) &&
         is_wallet_address(key.substr(broadcast_prefix.size()));
}

bool is_hex_data(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) {
    return false;
  }
  const auto& text = value->get_ref<const std::string&>();
  // Even total length with the two-character prefix means whole bytes; "0x" alone passes as empty
  // data.
  return text.size() % 2 == 0 && text.size() <= max_hex_data_length && is_prefixed_hex(text);
}

}  // namespace kivo
