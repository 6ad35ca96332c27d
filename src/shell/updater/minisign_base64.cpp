/*
 * Decodes four characters at a time through a 256-entry table that maps alphabet characters to
 * 0..63, "=" to a padding flag and everything else to a not-Base64 flag. The four entries are ORed
 * into `seen`, so one test finds any bad character or padding in a group. Padding is accepted only
 * in the last group, and only as "xx==" or "xxx=".
 */
#include "shell/updater/minisign_base64.hpp"

#include <array>
#include <cstdint>

namespace kivo::shell {
namespace {

// Both flags lie above the six value bits, so OR-ing a group's entries keeps them visible.
constexpr std::uint8_t not_base64 = 64;
constexpr std::uint8_t padding = 128;

constexpr std::array<std::uint8_t, 256> reverse_alphabet = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(not_base64);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  table['='] = padding;
  return table;
}();

}  // namespace

std::optional<std::string> decode_minisign_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint8_t sextets[4];
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      sextets[i] = reverse_alphabet[static_cast<unsigned char>(text[at + i])];
      seen |= sextets[i];
    }
    const bool last = at + 4 == text.size();
    if ((seen & not_base64) != 0 || ((seen & padding) != 0 && !last))
      return std::nullopt;
    // Masking with 63 turns "=" into zero bits; a flag in the first two places is rejected below
    // before the group is used.
    const std::uint32_t group = (std::uint32_t{sextets[0]} << 18) |
                                (std::uint32_t{sextets[1]} << 12) |
                                (std::uint32_t{sextets[2] & 63u} << 6) | (sextets[3] & 63u);
    if ((seen & padding) == 0) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>(group >> 8);
      bytes += static_cast<char>(group);
      continue;
    }
    // "xx==" or "xxx=": padding only at the end, never in the first two places.
    if (((sextets[0] | sextets[1]) & padding) != 0 || sextets[3] != padding)
      return std::nullopt;
    // "QQ==" gives 16 and 16, group 0x410000, one byte 0x41; "QR==" gives the same, since the last
    // character's low bits are dropped.
    bytes += static_cast<char>(group >> 16);
    if (sextets[2] != padding)
      bytes += static_cast<char>(group >> 8);
  }
  return bytes;
}

}  // namespace kivo::shell
