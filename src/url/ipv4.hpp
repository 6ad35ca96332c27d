#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::url_internal {

// True when the last dot-separated label (a trailing empty label aside) is a decimal number or a
// "0x" hex number: such a host must parse as an IPv4 address or the URL fails.
bool ends_in_a_number(std::string_view domain);

// The IPv4 parser: one to four parts, each decimal, octal ("0" prefix) or hex ("0x" prefix), the
// last one filling the remaining bytes ("127.1" is 127.0.0.1).
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

std::string serialize_ipv4(std::uint32_t address);

}  // namespace kivo::url_internal
