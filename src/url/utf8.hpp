#pragma once

#include <string>
#include <string_view>

namespace kivo::url_internal {

// Text as the URL Standard sees it is a sequence of scalar values; bytes that are no valid UTF-8
// become U+FFFD, as a browser's decoder would turn them, so that the parser only meets valid text.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace kivo::url_internal
