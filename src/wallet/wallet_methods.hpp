// The provider methods the market page may send, and how the broker handles each.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/runtime/clock.hpp"

namespace kivo::wallet {

// Chain 4663, as net_version and eth_chainId give it.
inline constexpr std::string_view chain_id_string = "4663";
inline constexpr std::string_view chain_id_hex = "0x1237";

enum class MethodHandling {
  answer_chain_id,         // eth_chainId
  answer_net_version,      // net_version
  answer_null,             // kivo_haptic
  cancel_all_and_null,     // kivo_navigate
  cancel_all_and_forward,  // kivo_disconnect
  forward,
};

// One of the 31 method names, compared exactly.
bool is_wallet_method(std::string_view method);

// Meaningful for the 31 names only.
MethodHandling handling_of(std::string_view method);

// How long a forwarded request waits for the wallet page's answer: the user may need a long time
// to unlock or create a wallet, every other request is answered within minutes.
shell::Duration reply_time_limit(std::string_view method);

}  // namespace kivo::wallet
