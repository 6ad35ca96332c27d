/*
 * Percent-encodes and percent-decodes byte strings. is_in_encode_set decides for each byte whether
 * the chosen set covers it. append_percent_encoded writes covered bytes as "%" plus two upper-case
 * hex digits and copies the rest. percent_decode turns each complete "%XX" escape back into one
 * byte.
 */
#include "url/percent_encoding.hpp"

#include "url/code_points.hpp"

namespace kivo::url_internal {

bool is_in_encode_set(unsigned char byte, EncodeSet set) {
  // Bytes above 0x7E, including every non-ASCII UTF-8 byte, are in every set. The query, path and
  // userinfo sets each extend the one before.
  const auto in_c0_control_set = [&] { return is_c0_control(byte) || byte > 0x7E; };
  const auto in_query_set = [&] {
    return in_c0_control_set() || byte == ' ' || byte == '"' || byte == '#' || byte == '<' ||
           byte == '>';
  };
  const auto in_path_set = [&] {
    return in_query_set() || byte == '?' || byte == '^' || byte == '`' || byte == '{' ||
           byte == '}';
  };
  switch (set) {
    case EncodeSet::c0_control:
      return in_c0_control_set();
    case EncodeSet::fragment:
      return in_c0_control_set() || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
             byte == '`';
    case EncodeSet::query:
      return in_query_set();
    case EncodeSet::special_query:
      return in_query_set() || byte == '\'';
    case EncodeSet::path:
      return in_path_set();
    case EncodeSet::userinfo:
      return in_path_set() || byte == '/' || byte == ':' || byte == ';' || byte == '=' ||
             byte == '@' || (byte >= '[' && byte <= '^') || byte == '|';
  }
  // An enum value outside the switch encodes every byte.
  return true;
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  constexpr std::string_view hex_digits = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_in_encode_set(byte, set)) {
      out.push_back('%');
      // High nibble first: the byte 0xE9 becomes "%E9".
      out.push_back(hex_digits[byte >> 4]);
      out.push_back(hex_digits[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Incomplete or non-hex escapes are kept literally: "%41" becomes "A", while "%4" and "%zz"
    // stay as they are.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

}  // namespace kivo::url_internal
