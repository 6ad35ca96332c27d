// The forms of the texts a manifest lists: identifiers, contract addresses and code hashes.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivo::runtime_manifest {

// 1 to 128 characters, each an ASCII letter, digit, "-" or "_".
bool is_identifier(std::string_view text);

// "0x" followed by exactly 2 * byte_count digits 0-9 and a-f, not all of them "0". Upper-case
// digits are refused, so a checksummed address never passes. 20 bytes for a contract address, 32
// for a code hash.
bool is_prefixed_hex(std::string_view text, std::size_t byte_count);

// Exactly 40 digits 0-9 and a-f: a source commit.
bool is_commit_hash(std::string_view text);

}  // namespace kivo::runtime_manifest
