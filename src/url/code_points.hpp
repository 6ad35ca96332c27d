#pragma once

#include <string_view>

// Character classes of the URL Standard. The parser works on the bytes of UTF-8 text: every class
// it tests is ASCII, and every byte of a non-ASCII code point is at least 0x80, so no class can
// match part of one.
namespace kivo::url_internal {

inline constexpr int end_of_input = -1;

constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_c0_control(int c) {
  return c >= 0 && c <= 0x1f;
}
constexpr bool is_c0_control_or_space(int c) {
  return is_c0_control(c) || c == ' ';
}
constexpr bool is_ascii_tab_or_newline(int c) {
  return c == '\t' || c == '\n' || c == '\r';
}
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr int hex_value(int c) {
  if (is_ascii_digit(c))
    return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Code points that no host may hold; domains further refuse C0 controls, "%" and DEL.
constexpr bool is_forbidden_host_code_point(int c) {
  constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return c >= 0 && c < 0x80 && forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}
constexpr bool is_forbidden_domain_code_point(int c) {
  return is_forbidden_host_code_point(c) || is_c0_control(c) || c == '%' || c == 0x7F;
}

}  // namespace kivo::url_internal
