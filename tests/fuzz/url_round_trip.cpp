// The URL parser on any input, optionally against a base (the text before the first line feed):
// whatever parses serializes to a text that parses back to the same URL and the same text.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_check.hpp"
#include "url/url.hpp"

using kivo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = kivo::fuzz::text_of(data, size);
  std::optional<kivo::Url> base;
  if (const std::size_t line_feed = input.find('\n'); line_feed != std::string_view::npos) {
    base = kivo::parse_url(input.substr(0, line_feed));
    if (!base)
      return 0;
    input.remove_prefix(line_feed + 1);
  }
  const std::optional<kivo::Url> url = kivo::parse_url(input, base ? &*base : nullptr);
  if (!url)
    return 0;
  const std::string href = url->href();
  const std::optional<kivo::Url> again = kivo::parse_url(href);
  check(again.has_value(), "a serialized URL parses");
  check(*again == *url, "a serialized URL parses to the same URL");
  check(again->href() == href, "serializing is stable");
  return 0;
}
