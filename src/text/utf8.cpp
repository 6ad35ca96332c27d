/*
 * Checks and measures UTF-8. utf8_sequence_length validates one sequence at the front,
 * is_valid_utf8 steps through the text with it, and utf16_length counts code units on the
 * assumption that the input is valid.
 */
#include "text/utf8.hpp"

namespace kivo {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty())
    return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80)
    return 1;
  // The lead byte fixes the sequence's length and the range of its second byte, which is where
  // overlong forms, surrogates and code points past U+10FFFF show.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // Leads 0x80 to 0xC1 and 0xF5 to 0xFF fall to the else branch: stray continuation bytes,
  // two-byte overlong forms and values past the range.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;
    // E0 needs a second byte of A0 or more, which rules out overlong forms, and ED allows at most
    // 9F, which excludes surrogates: ED A0 80 (U+D800) gives 0.
    second_high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_low = lead == 0xF0 ? 0x90 : 0x80;
    second_high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (bytes.size() < length)
    return 0;
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < second_low || second > second_high)
    return 0;
  for (std::size_t next = 2; next < length; ++next) {
    if (!is_continuation(static_cast<unsigned char>(bytes[next])))
      return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0)
      return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (!is_continuation(byte)) {
      // Only lead bytes are counted: "é😀" is C3 A9 then F0 9F 98 80, giving 1 + 2 = 3.
      units += byte >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

}  // namespace kivo
