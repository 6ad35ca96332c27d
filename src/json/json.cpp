/*
 * Wraps the nlohmann library behind one parse and one write path. parse screens the raw text for
 * NUL bytes and for nesting depth, then hands it to the library with exceptions off. write,
 * write_fields and the reason builders all produce the same compact text. member, read_u64 and
 * read_i32 check the kind before reading and give a null pointer or none instead of throwing, so
 * decoding code can test each field without try blocks.
 */
#include "json/json.hpp"

#include <limits>

namespace kivo::json {
namespace {

// Counts nesting exactly for valid JSON. Invalid text may be miscounted, but the parser refuses it
// whatever the count says.
bool nests_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // The character after a backslash is skipped, so an escaped quote never ends the string;
        // brackets inside strings are never counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Example: 512 nested arrays pass, and the 513th opening bracket returns false at once,
      // before the rest of the text is scanned.
      if (++depth > max_nesting_depth) {
        return false;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket at depth zero is ignored, so stray closers never wrap the unsigned
      // counter below zero.
      --depth;
    }
  }
  return true;
}

void append_string(std::string& out, std::string_view text) {
  // The key goes through write as a JSON string, so quotes and control characters in it are
  // escaped.
  out += write(Value(std::string(text)));
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the text and would accept "1\0garbage";
  // JSON has no place for one outside a string, and inside one it must be escaped.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("the text is not valid JSON"));
  }
  if (!nests_within_limit(text)) {
    return std::unexpected("the text is nested more than " + std::to_string(max_nesting_depth) +
                           " levels deep");
  }
  // With exceptions off, the library reports a refused text by returning a discarded value.
  Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::unexpected(std::string("the text is not valid JSON"));
  }
  return value;
}

std::string write(const Value& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
}

std::string write_fields(std::initializer_list<Field> fields) {
  std::string out = "{";
  for (const Field& field : fields) {
    // A size above one means a field already follows the brace. Example: fields b=1 then a=2 give
    // {"b":1,"a":2}.
    if (out.size() > 1) {
      out += ',';
    }
    append_string(out, field.key);
    out += ':';
    out += write(field.value);
  }
  out += '}';
  return out;
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> read_u64(const Value& value) {
  // A parsed non-negative integer is stored as unsigned, so the signed branch accepts only
  // non-negative values that native code built as signed.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::int32_t> read_i32(const Value& value) {
  using limits = std::numeric_limits<std::int32_t>;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // Example: 2147483647 fits, and 2147483648 gives none.
    if (number <= static_cast<std::uint64_t>(limits::max())) {
      return static_cast<std::int32_t>(number);
    }
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // Floating point, strings and every other kind fall through to none.
    if (number >= limits::min() && number <= limits::max()) {
      return static_cast<std::int32_t>(number);
    }
  }
  return std::nullopt;
}

namespace {

std::string_view type_name(const Value& value) {
  // Both integer kinds read as "integer", so a reason never shows the library's signed/unsigned
  // split.
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "integer";
    case Value::value_t::number_float:
      return "floating point";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    default:
      return "byte array";
  }
}

}  // namespace

std::string missing_field(std::string_view key) {
  return std::string("missing field `").append(key).append("`");
}

std::string invalid_type(const Value& value, std::string_view expected) {
  // Example: a string where an integer was expected gives "invalid type: string, expected
  // integer".
  return std::string("invalid type: ")
      .append(type_name(value))
      .append(", expected ")
      .append(expected);
}

}  // namespace kivo::json
