// The one JSON reader and writer of the native side, so that every module writes the same compact
// text and reads integers by the same strict rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kivo::json {

// Objects are std::map based: a value's keys are written in ascending byte order and a key repeated
// in a parsed text keeps its last value.
using Value = nlohmann::json;

// Writing a value recurses once per level of nesting; refusing deeper texts when they are read
// keeps every later write or comparison of a page-supplied value within a small, fixed stack depth.
inline constexpr std::size_t max_nesting_depth = 512;

// Strict RFC 8259 text, the whole of it (no comments, no trailing commas, valid UTF-8, nothing
// after the value, a NUL byte included) nested at most max_nesting_depth arrays or objects deep.
// Anything else gives the reason of the refusal.
std::expected<Value, std::string> parse(std::string_view text);

// Compact text without white space. Text that is not valid UTF-8 (only native code can build such a
// value; parsed values are always valid) is written with U+FFFD in its place instead of failing.
std::string write(const Value& value);

// An object written field by field, keeping the order given here instead of the byte order of keys.
struct Field {
  std::string_view key;
  const Value& value;
};
std::string write_fields(std::initializer_list<Field> fields);

// The value under `key` when `object` is an object holding it; null pointer otherwise.
const Value* member(const Value& object, std::string_view key);

// Integers are read only from JSON integers written without fraction or exponent (a text such as
// 3.0 or 1e2 is parsed as floating point and refused), and only within the target's range.
std::optional<std::uint64_t> read_u64(const Value& value);
std::optional<std::int32_t> read_i32(const Value& value);

// Reasons for refusing a decoded value, in the same words wherever a page's JSON is decoded.
std::string missing_field(std::string_view key);
std::string invalid_type(const Value& value, std::string_view expected);

}  // namespace kivo::json
