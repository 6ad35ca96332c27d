#pragma once

#include <cstddef>
#include <string_view>

namespace kivo {

// True for well-formed UTF-8 only: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF. A zero byte is text like any other.
bool is_valid_utf8(std::string_view bytes);

// The number of UTF-16 code units that the well-formed UTF-8 text takes: one per code point, two
// for those above U+FFFF.
std::size_t utf16_length(std::string_view utf8);

}  // namespace kivo
