#include "runtime_manifest/padded_base64.hpp"

#include <sodium.h>

namespace kivo::runtime_manifest {

std::optional<std::string> decode_padded_base64(std::string_view text, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t decoded = 0;
  // No end pointer: the whole text must be Base64. Decoding more than `size` bytes fails.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), /*ignore=*/nullptr, &decoded, /*b64_end=*/nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      decoded != size)
    return std::nullopt;
  return bytes;
}

std::string encode_padded_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

}  // namespace kivo::runtime_manifest
