// Byte classes of the allow-lists, independent of the C locale.
#pragma once

namespace kivo {

constexpr bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_upper_letter(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_hex_digit(char c) {
  return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace kivo
