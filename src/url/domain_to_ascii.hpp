#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::url_internal {

// "Domain to ASCII" with beStrict false: ASCII lower-casing for an ASCII name, ICU's UTS #46 ToASCII
// with the URL Standard's options for any other, then the forbidden domain code point check. Takes
// valid UTF-8; answers nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace kivo::url_internal
