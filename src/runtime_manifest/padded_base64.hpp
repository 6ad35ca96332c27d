// Base64 as manifests write keys and signatures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::runtime_manifest {

// Standard alphabet, "=" padding required, no white space, unused trailing bits zero. Gives the
// bytes only when they are exactly `size` long.
std::optional<std::string> decode_padded_base64(std::string_view text, std::size_t size);

std::string encode_padded_base64(std::string_view bytes);

}  // namespace kivo::runtime_manifest
