/*
 * Parses the text inside IPv6 brackets into eight 16-bit pieces and writes it back in canonical
 * form. parse_ipv6 walks the text with a byte index and records where a "::" compression starts.
 * It hands any dotted tail to parse_embedded_ipv4, which fills the last two pieces through the
 * shared index and piece counter. Finally it moves the pieces written after the compression to the
 * end of the array. serialize_ipv6 picks the first longest zero run to compress and writes every
 * other piece in lower-case hex.
 */
#include "url/ipv6.hpp"

#include <cstddef>
#include <utility>

#include "url/code_points.hpp"

namespace kivo::url_internal {
namespace {

// Reads the dotted IPv4 tail into address[piece] and address[piece + 1].
bool parse_embedded_ipv4(std::string_view text, std::size_t& pointer, Ipv6Address& address,
                         std::size_t& piece) {
  const auto at = [&](std::size_t i) -> int {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : end_of_input;
  };
  int numbers_seen = 0;
  while (at(pointer) != end_of_input) {
    if (numbers_seen > 0) {
      // Every number after the first needs a "." before it, and a fifth number fails.
      if (at(pointer) != '.' || numbers_seen >= 4)
        return false;
      ++pointer;
    }
    if (!is_ascii_digit(at(pointer)))
      return false;
    std::optional<int> ipv4_piece;
    while (is_ascii_digit(at(pointer))) {
      const int number = at(pointer) - '0';
      if (!ipv4_piece) {
        ipv4_piece = number;
      } else if (*ipv4_piece == 0) {
        return false;  // no leading zeros: "01" is not a decimal byte here
      } else {
        ipv4_piece = *ipv4_piece * 10 + number;
      }
      if (*ipv4_piece > 255)
        return false;
      ++pointer;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4)
      ++piece;
  }
  return numbers_seen == 4;
}

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
  const auto at = [&](std::size_t i) -> int {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : end_of_input;
  };
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // A leading ":" must be doubled; the compression then starts at piece 1, so "::1" writes 1 into
  // piece 1 and the swap moves it to piece 7.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':')
      return std::nullopt;
    pointer += 2;
    compress = ++piece;
  }
  while (at(pointer) != end_of_input) {
    if (piece == 8)
      return std::nullopt;
    // The colon that ends a piece is consumed at the end of the loop body, so a colon seen here is
    // the second of a "::"; a second "::" fails.
    if (at(pointer) == ':') {
      if (compress)
        return std::nullopt;
      ++pointer;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read; a fifth leaves pointer on a hex digit, which then fails as
    // an unexpected byte.
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // The digits were read as hex, so pointer is rewound over them for decimal parsing. A dotted
      // tail needs two free pieces, so it can start no later than piece 6.
      if (length == 0 || piece > 6)
        return std::nullopt;
      pointer -= length;
      if (!parse_embedded_ipv4(text, pointer, address, piece))
        return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single trailing colon fails, as in "1::2:".
      if (at(pointer) == end_of_input)
        return std::nullopt;
    } else if (at(pointer) != end_of_input) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Worked example: "1::2" leaves [1, 2, 0, ...] with compress 1 and piece 2, so one swap
    // exchanges pieces 7 and 1, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    for (std::size_t index = 7; index != 0 && swaps > 0; --index, --swaps) {
      std::swap(address[index], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of zero pieces, if it is longer than one piece.
  std::optional<std::size_t> compress;
  // longest starts at 1, so a lone zero piece is never compressed; a run replaces compress only if
  // it is strictly longer, so the first of equal runs wins.
  std::size_t longest = 1;
  for (std::size_t start = 0; start < 8;) {
    std::size_t end = start;
    while (end < 8 && address[end] == 0)
      ++end;
    if (end - start > longest) {
      longest = end - start;
      compress = start;
    }
    // Stepping past the whole run, or by one on a non-zero piece, keeps the scan linear.
    start = end == start ? start + 1 : end;
  }
  constexpr std::string_view hex_digits = "0123456789abcdef";
  std::string text;
  for (std::size_t index = 0; index < 8; ++index) {
    if (compress && index >= *compress && index < *compress + longest) {
      if (index == *compress)
        text += index == 0 ? "::" : ":";
      continue;
    }
    const std::uint16_t value = address[index];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (value >> shift) & 0xF;
      // Leading zero digits are skipped but the final digit is always written, so 0 becomes "0"
      // and 0x00ab becomes "ab".
      if (leading && digit == 0 && shift != 0)
        continue;
      leading = false;
      text.push_back(hex_digits[digit]);
    }
    if (index != 7)
      text.push_back(':');
  }
  return text;
}

}  // namespace kivo::url_internal
