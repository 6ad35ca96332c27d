#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo::url_internal {

// The special schemes, whose URLs always have a host and a hierarchical path.
bool is_special_scheme(std::string_view scheme);

std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kivo::url_internal
