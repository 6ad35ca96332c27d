/*
 * Decodes a Sample from JSON in one of two forms: an object with named keys or an array with its
 * values in a fixed order. It also decodes a SampleKind from a string or a single-key object. Both
 * sample forms route each value through read_field by its index in field_names, so that order must
 * match read_field's switch and the array form. Failures come back as text naming the offending
 * value and the expected type.
 */
#include "metrics/sample.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "json/json.hpp"

namespace kivo {
namespace {

// Positions match SampleKind's enumerators, since visit_sample_kind_name casts the found index
// straight to the enum.
constexpr std::array<std::string_view, 3> kind_names = {"ready", "frames", "visibility"};
// Index order is the order of read_field's cases and of the array form's elements.
constexpr std::array<std::string_view, 7> field_names = {"kind", "elapsed", "frames", "median",
                                                         "p95",  "bridge",  "visible"};

// E.g. unknown("variant", "x", "`ready`") gives "unknown variant `x`, expected `ready`".
std::string unknown(std::string_view what, std::string_view name, std::string_view expected) {
  return std::string("unknown ")
      .append(what)
      .append(" `")
      .append(name)
      .append("`, expected ")
      .append(expected);
}

Decoded<double> read_number(const nlohmann::json& value) {
  if (!value.is_number())
    return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

// A value read_u64 accepts passes only up to 4294967295. Any other integer, e.g. 4294967296, gets
// the "invalid value" message, and a non-integer gets the "invalid type" one.
Decoded<std::uint32_t> read_frames(const nlohmann::json& value) {
  auto number = json::read_u64(value);
  if (number && *number <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(*number);
  if (value.is_number_integer())
    return std::unexpected("invalid value: integer `" + json::write(value) + "`, expected u32");
  return std::unexpected(invalid_type(value, "u32"));
}

Decoded<bool> read_boolean(const nlohmann::json& value) {
  if (!value.is_boolean())
    return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Decodes the value of field `index` into the sample.
std::optional<std::string> read_field(std::size_t index, const nlohmann::json& value,
                                      Sample& sample) {
  // Either moves the error text out or writes the decoded value into the given field; the auto
  // parameters let one lambda serve every field type.
  auto store = [](auto decoded, auto& field) -> std::optional<std::string> {
    if (!decoded)
      return std::move(decoded.error());
    field = *decoded;
    return std::nullopt;
  };
  switch (index) {
    case 0:
      return store(deserialize_sample_kind(value), sample.kind);
    case 1:
      return store(read_number(value), sample.elapsed);
    case 2:
      return store(read_frames(value), sample.frames);
    case 3:
      return store(read_number(value), sample.median);
    case 4:
      return store(read_number(value), sample.p95);
    case 5:
      return store(read_boolean(value), sample.bridge);
    // Index 6, visible, is the only one left; callers pass indexes below field_names.size().
    default:
      return store(read_boolean(value), sample.visible);
  }
}

Decoded<Sample> read_object(const nlohmann::json& object) {
  Sample sample;
  // Marks the fields decoded so far; after the loop, the first unmarked one in field_names order
  // is reported as missing.
  std::array<bool, field_names.size()> seen{};
  // Stops at the first unknown key or undecodable value, in the object's iteration order.
  for (const auto& [key, value] : object.items()) {
    auto field = std::ranges::find(field_names, key);
    if (field == field_names.end())
      return std::unexpected(unknown("field", key,
                                     "`kind`, `elapsed`, `frames`, `median`, `p95`, `bridge` or "
                                     "`visible`"));
    auto index = static_cast<std::size_t>(field - field_names.begin());
    if (auto refusal = read_field(index, value, sample))
      return std::unexpected(std::move(*refusal));
    seen[index] = true;
  }
  for (std::size_t index = 0; index < field_names.size(); ++index) {
    if (!seen[index])
      return std::unexpected(missing_field(field_names[index]));
  }
  return sample;
}

Decoded<Sample> read_array(const nlohmann::json& array) {
  // Length is checked first, so array[index] below is always in range.
  if (array.size() != field_names.size())
    return std::unexpected("invalid length " + std::to_string(array.size()) +
                           ", expected struct Sample with 7 elements");
  Sample sample;
  for (std::size_t index = 0; index < field_names.size(); ++index) {
    if (auto refusal = read_field(index, array[index], sample))
      return std::unexpected(std::move(*refusal));
  }
  return sample;
}

}  // namespace

Decoded<SampleKind> visit_sample_kind_name(std::string_view name, const nlohmann::json* value) {
  auto found = std::ranges::find(kind_names, name);
  if (found == kind_names.end())
    return std::unexpected(unknown("variant", name, "`ready`, `frames` or `visibility`"));
  // The object form must carry null, as in {"ready": null}; the string form passes nullptr and
  // skips this check.
  if (value != nullptr && !value->is_null())
    return std::unexpected(invalid_type(*value, "unit variant"));
  return static_cast<SampleKind>(found - kind_names.begin());
}

Decoded<SampleKind> deserialize_sample_kind(const nlohmann::json& value) {
  if (value.is_string())
    return visit_sample_kind_name(value.get_ref<const std::string&>(), nullptr);
  if (value.is_object()) {
    // An empty object, or one with two or more keys, fails here before any key is read.
    if (value.size() != 1)
      return std::unexpected(invalid_type(value, "map with a single key"));
    return visit_sample_kind_name(value.begin().key(), &value.begin().value());
  }
  return std::unexpected(invalid_type(value, "enum SampleKind"));
}

Decoded<Sample> deserialize_sample(const nlohmann::json& value) {
  if (value.is_object())
    return read_object(value);
  if (value.is_array())
    return read_array(value);
  return std::unexpected(invalid_type(value, "struct Sample"));
}

}  // namespace kivo
