// A frame-time sample as the market page's frame sampler reports it.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/argument_kinds.hpp"

namespace kivo {

enum class SampleKind { ready, frames, visibility };

struct Sample {
  SampleKind kind = SampleKind::ready;
  double elapsed = 0;        // milliseconds since the page's time origin
  std::uint32_t frames = 0;  // frame intervals measured
  double median = 0;         // milliseconds
  double p95 = 0;            // milliseconds
  bool bridge = false;       // the page bridge's object was present
  bool visible = false;      // the page counted as visible
};

// A kind name, with the value that came with it in the object form (null pointer for the string
// form, which has none).
Decoded<SampleKind> visit_sample_kind_name(std::string_view name, const nlohmann::json* value);
// One of the three names as a JSON string, or an object with that name as its one key and null.
Decoded<SampleKind> deserialize_sample_kind(const nlohmann::json& value);
// An object with exactly the seven keys in any order, or an array of the seven values in order.
Decoded<Sample> deserialize_sample(const nlohmann::json& value);

// The argument kind of desktop_metrics' `sample`.
struct SampleArgument {
  static constexpr bool optional = false;
  using Value = Sample;
  static Decoded<Value> decode(const nlohmann::json& value, shell::WebView&) {
    return deserialize_sample(value);
  }
};

}  // namespace kivo
