// The reader of the signed manifest's records: every byte it reads comes from the network or from
// a file anyone may have touched, so it accepts only what those records can hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::runtime_manifest {

// A JSON value as the records may hold it: a string, an unsigned 64-bit integer, an object or an
// array. An object keeps its members in text order, a repeated key included, so that each record
// decides what a repeat means.
struct StrictValue {
  enum class Kind { string, number, object, array };

  Kind kind = Kind::string;
  std::string text;                // a string, escapes decoded
  std::uint64_t number = 0;        // a number
  std::vector<std::string> keys;   // an object's keys, one per entry of items
  std::vector<StrictValue> items;  // an object's values or an array's elements
};

// The records nest at most this deep: a manifest, its runtimes, one runtime, its code hashes.
inline constexpr std::size_t strict_json_max_depth = 4;

// RFC 8259 text holding one value with white space (space, tab, line feed, carriage return) around
// it and nothing else, nested at most strict_json_max_depth deep. Refused: null, true, false, a
// number with a sign, fraction or exponent or above 2^64 - 1, text that is not UTF-8, a byte-order
// mark, comments.
std::optional<StrictValue> read_strict_json(std::string_view text);

// The fields of a record in either of its two forms: an array of exactly its fields in their order,
// or an object with exactly its keys (matched byte for byte), none repeated. In `names` order;
// the record's texts may be moved out of the fields.
template <std::size_t N>
std::optional<std::array<StrictValue*, N>> record_fields(
    StrictValue& record, const std::array<std::string_view, N>& names) {
  std::array<StrictValue*, N> fields{};
  if (record.items.size() != N)
    return std::nullopt;
  if (record.kind == StrictValue::Kind::array) {
    for (std::size_t i = 0; i < N; ++i)
      fields[i] = &record.items[i];
    return fields;
  }
  if (record.kind != StrictValue::Kind::object)
    return std::nullopt;
  for (std::size_t member = 0; member < N; ++member) {
    std::size_t field = 0;
    while (field < N && names[field] != record.keys[member])
      ++field;
    if (field == N || fields[field] != nullptr)
      return std::nullopt;
    fields[field] = &record.items[member];
  }
  return fields;
}

// The value's string or number; none when it is of another kind.
std::string* string_field(StrictValue* value);
std::optional<std::uint64_t> number_field(const StrictValue* value);

}  // namespace kivo::runtime_manifest
