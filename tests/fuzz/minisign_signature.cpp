// libFuzzer target: the Minisign signature-file parser and its Base64 on any bytes a feed might
// carry as a signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/minisign.hpp"
#include "shell/updater/minisign_base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kivo::shell::parse_minisign_signature(text);
  (void)kivo::shell::parse_minisign_public_key(text);
  // Decoded Base64 is never longer than three quarters of its text.
  if (auto bytes = kivo::shell::decode_minisign_base64(text); bytes && bytes->size() > size / 4 * 3)
    __builtin_trap();
  return 0;
}
