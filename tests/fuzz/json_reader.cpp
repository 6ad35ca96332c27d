// The strict JSON reader: what it accepts is strict JSON text as a whole, nested within the limit,
// and writes to a text that reads back to the same value; one level more than the limit is refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "json/json.hpp"

namespace {

using kivo::fuzz::check;
namespace json = kivo::json;

std::size_t depth_of(const json::Value& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const json::Value& element : value)
      deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
  }
  return 0;
}

// No raw control character may appear in strict JSON but the four white-space characters between
// tokens (inside a string each must be escaped); this catches text read only up to a NUL.
bool only_white_space_controls(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != ' ' && c != '\t' && c != '\n' && c != '\r')
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kivo::fuzz::text_of(data, size);
  const auto value = json::parse(text);
  if (!value)
    return 0;
  check(only_white_space_controls(text), "accepted text holds no raw control character");
  const std::size_t depth = depth_of(*value);
  check(depth <= json::max_nesting_depth, "accepted text is nested within the limit");

  const std::string written = json::write(*value);
  const auto again = json::parse(written);
  check(again.has_value(), "written text reads back");
  check(*again == *value, "written text reads back to the same value");
  check(json::write(*again) == written, "writing is stable");

  const std::size_t wrap = json::max_nesting_depth + 1 - depth;
  const std::string too_deep = std::string(wrap, '[') + written + std::string(wrap, ']');
  check(!json::parse(too_deep), "one level beyond the limit is refused");
  check(json::parse(too_deep.substr(1, too_deep.size() - 2)).has_value(),
        "exactly the limit is accepted");
  return 0;
}
