/*
 * Format checks for identifiers, lowercase 0x-prefixed hex of a given byte length, and commit
 * hashes.
 */
#include "runtime_manifest/text_rules.hpp"

#include <algorithm>

namespace kivo::runtime_manifest {
namespace {

bool is_lower_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_identifier_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool is_identifier(std::string_view text) {
  // From 1 to 128 characters, each an ASCII letter, a digit, '-' or '_'.
  return !text.empty() && text.size() <= 128 && std::ranges::all_of(text, is_identifier_character);
}

bool is_prefixed_hex(std::string_view text, std::size_t byte_count) {
  // For byte_count 20, the text must be exactly 42 characters: "0x" plus 40 digits.
  if (!text.starts_with("0x") || text.size() != 2 + 2 * byte_count)
    return false;
  const std::string_view digits = text.substr(2);
  // Uppercase digits are refused, and so is an all-zero value such as "0x0000".
  return std::ranges::all_of(digits, is_lower_hex_digit) &&
         std::ranges::any_of(digits, [](char c) { return c != '0'; });
}

bool is_commit_hash(std::string_view text) {
  // Exactly 40 lowercase hex digits, without a "0x" prefix.
  return text.size() == 40 && std::ranges::all_of(text, is_lower_hex_digit);
}

}  // namespace kivo::runtime_manifest
