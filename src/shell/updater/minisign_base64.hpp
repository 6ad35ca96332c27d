// Base64 of the lines inside Minisign key and signature files, decoded by the rules the minisign
// tool itself applies, so that a signature is accepted here exactly when `minisign -V` accepts it:
// standard alphabet, length a multiple of four, "=" only as the final padding, and the unused bits
// of the last character not examined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::shell {

std::optional<std::string> decode_minisign_base64(std::string_view text);

}  // namespace kivo::shell
