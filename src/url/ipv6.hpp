#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::url_internal {

using Ipv6Address = std::array<std::uint16_t, 8>;

// The IPv6 parser for the text between "[" and "]": hex pieces, one "::" compression, and an
// embedded dotted IPv4 address in the last 32 bits.
std::optional<Ipv6Address> parse_ipv6(std::string_view text);

// Lower-case hex pieces without leading zeros, the first longest run of two or more zero pieces
// written as "::"; without the brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace kivo::url_internal
