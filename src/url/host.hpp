#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::url_internal {

// The host parser, answering the serialized host: a bracketed IPv6 address, a dotted IPv4
// address, an ASCII domain, or for non-special schemes (`is_opaque`) a percent-encoded opaque
// host. Answers nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace kivo::url_internal
