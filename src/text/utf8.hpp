#pragma once

#include <cstddef>
#include <string_view>

namespace kivo {

// The length of the well-formed UTF-8 sequence that `bytes` begin with: 1 for an ASCII byte, 2 to 4
// for a multi-byte sequence; 0 when they begin with none (an overlong form, an encoded surrogate,
// anything above U+10FFFF, a cut or broken sequence, or no byte at all).
std::size_t utf8_sequence_length(std::string_view bytes);

// True for well-formed UTF-8 only. A zero byte is text like any other.
bool is_valid_utf8(std::string_view bytes);

// The number of UTF-16 code units that the well-formed UTF-8 text takes: one per code point, two
// for those above U+FFFF.
std::size_t utf16_length(std::string_view utf8);

}  // namespace kivo
