// desktop_metrics' sample as the page sends it: what decodes, in either form, decodes again to the
// same sample from the other form.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "metrics/sample.hpp"

namespace {

using kivo::fuzz::check;
namespace json = kivo::json;

// Maps a decoded kind back to the name that both forms carry, so a sample can be rebuilt as JSON;
// the null at the end is reached only for a value outside the three listed kinds.
json::Value kind_name(kivo::SampleKind kind) {
  switch (kind) {
    case kivo::SampleKind::ready:
      return "ready";
    case kivo::SampleKind::frames:
      return "frames";
    case kivo::SampleKind::visibility:
      return "visibility";
  }
  return nullptr;
}

// Compares each of the seven fields that as_array is built from, so a field lost or changed in
// either rebuild fails the check.
bool same(const kivo::Sample& a, const kivo::Sample& b) {
  return a.kind == b.kind && a.elapsed == b.elapsed && a.frames == b.frames &&
         a.median == b.median && a.p95 == b.p95 && a.bridge == b.bridge && a.visible == b.visible;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse(kivo::fuzz::text_of(data, size));
  if (!value)
    return 0;
  const kivo::Decoded<kivo::Sample> sample = kivo::deserialize_sample(*value);
  if (!sample) {
    check(!sample.error().empty(), "a refusal has a reason");
    return 0;
  }
  // Reached only after a decode succeeded, so a number, string, boolean or null that decoded would
  // stop the fuzzer here.
  check(value->is_object() || value->is_array(), "only objects and arrays decode");
  const json::Value as_array = {kind_name(sample->kind), sample->elapsed, sample->frames,
                                sample->median,          sample->p95,     sample->bridge,
                                sample->visible};
  const kivo::Decoded<kivo::Sample> from_array = kivo::deserialize_sample(as_array);
  check(from_array && same(*from_array, *sample), "the array form decodes to the same sample");
  json::Value as_object = json::Value::object();
  const char* names[] = {"kind", "elapsed", "frames", "median", "p95", "bridge", "visible"};
  // The names follow as_array's order, so index i puts each value under its own key; as_array
  // holds seven values and names has seven entries.
  for (std::size_t i = 0; i < as_array.size(); ++i)
    as_object[names[i]] = as_array[i];
  const kivo::Decoded<kivo::Sample> from_object = kivo::deserialize_sample(as_object);
  check(from_object && same(*from_object, *sample), "the object form decodes to the same sample");
  return 0;
}
