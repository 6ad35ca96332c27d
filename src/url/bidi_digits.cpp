#include "url/bidi_digits.hpp"

#include <algorithm>
#include <cstdint>

namespace kivo::url_internal {
namespace {

// Decodes the UTF-8 code point at `text[index]` and moves `index` past it. The text comes from
// libidn2's output, so it is valid UTF-8.
char32_t next_code_point(std::string_view text, std::size_t& index) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(index);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  length = std::min(length, text.size() - index);
  char32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i)
    code_point = (code_point << 6) | (byte(index + i) & 0x3F);
  index += length;
  return code_point;
}

// The digits that IDNA lets into a label: after mapping, every other EN or AN code point is
// either mapped to one of these or disallowed.
bool is_european_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= 0x06F0 && c <= 0x06F9);
}

bool is_arabic_digit(char32_t c) {
  return (c >= 0x0660 && c <= 0x0669) || (c >= 0x10D30 && c <= 0x10D39) ||
         (c >= 0x10E60 && c <= 0x10E7E);
}

}  // namespace

bool has_label_mixing_digit_kinds(std::string_view unicode_domain) {
  bool european = false, arabic = false;
  for (std::size_t index = 0; index < unicode_domain.size();) {
    const char32_t c = next_code_point(unicode_domain, index);
    if (c == U'.') {
      european = arabic = false;
      continue;
    }
    european = european || is_european_digit(c);
    arabic = arabic || is_arabic_digit(c);
    if (european && arabic)
      return true;
  }
  return false;
}

}  // namespace kivo::url_internal
