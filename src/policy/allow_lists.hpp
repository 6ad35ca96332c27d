// Pure tests of page-supplied texts. They compare exactly and case-sensitively and never trim,
// decode or change the case of their input; none allocates, so they are cheap on every call path.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kivo {

// "0x" and 40 hex digits of either case; the letter case is not a checksum here.
bool is_wallet_address(std::string_view text);

// The two credential-store keys and the recovery-file key of one account on chain 4663.
bool is_allowed_storage_key(std::string_view key);

// "0x" followed by an even number of hex digits, at most 525,312 bytes of data; a value that is not
// a JSON string (or no value: null pointer) fails.
bool is_hex_data(const nlohmann::json* value);

}  // namespace kivo
