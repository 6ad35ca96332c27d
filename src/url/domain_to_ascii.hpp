#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::url_internal {

// "Domain to ASCII" with beStrict false: UTS #46 non-transitional processing by libidn2 for
// internationalized names, ASCII lower-casing for plain ASCII names, then the forbidden domain code
// point check. Answers nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace kivo::url_internal
