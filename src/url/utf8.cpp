#include "url/utf8.hpp"

#include <cstddef>

namespace kivo::url_internal {

// The UTF-8 decoder of the Encoding Standard, writing the valid sequences back unchanged: a broken
// sequence becomes one U+FFFD and the byte that broke it is read again as a new start.
std::string replace_invalid_utf8(std::string_view bytes) {
  constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t needed = 0, seen = 0, start = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte < 0x80) {
        text.push_back(static_cast<char>(byte));
        continue;
      }
      if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0)
          lower = 0xA0;
        if (byte == 0xED)
          upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0)
          lower = 0x90;
        if (byte == 0xF4)
          upper = 0x8F;
        needed = 3;
      } else {
        text.append(replacement_character);
        continue;
      }
      start = i;
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      text.append(replacement_character);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      text.append(bytes.substr(start, i - start + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0)
    text.append(replacement_character);
  return text;
}

}  // namespace kivo::url_internal
