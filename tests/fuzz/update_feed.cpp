// libFuzzer target: the update feed reader on any text the content-delivery host might serve.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/semantic_version.hpp"
#include "shell/updater/update_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto running = kivo::shell::parse_semantic_version("0.1.2").value();
  auto offer = kivo::shell::read_update_feed(text, running, "linux-x86_64");
  // An offer is always of a version that parses and is newer.
  if (offer && *offer) {
    auto version = kivo::shell::parse_semantic_version((*offer)->version);
    if (!version || kivo::shell::compare_precedence(*version, running) <= 0)
      __builtin_trap();
  }
  return 0;
}
