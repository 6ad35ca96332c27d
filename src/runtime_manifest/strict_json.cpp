#include "runtime_manifest/strict_json.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace kivo::runtime_manifest {
namespace {

using Json = nlohmann::json;

// Builds the value as the parser reports it, refusing at once whatever no record can hold. Open
// containers are the last item of their parent, which does not grow while they are open, so the
// pointers on the stack stay valid.
class StrictReader {
 public:
  std::optional<StrictValue> take() {
    if (!root_)
      return std::nullopt;
    return std::move(root_);
  }

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(Json::number_integer_t) { return false; }  // written with a minus sign
  bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
  bool binary(Json::binary_t&) { return false; }

  bool number_unsigned(Json::number_unsigned_t number) {
    StrictValue* value = add(StrictValue::Kind::number);
    value->number = number;
    return true;
  }
  bool string(Json::string_t& text) {
    add(StrictValue::Kind::string)->text = std::move(text);
    return true;
  }
  bool start_object(std::size_t) { return open(StrictValue::Kind::object); }
  bool key(Json::string_t& key) {
    open_.back()->keys.push_back(std::move(key));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(StrictValue::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  StrictValue* add(StrictValue::Kind kind) {
    if (open_.empty()) {
      root_.emplace().kind = kind;
      return &*root_;
    }
    StrictValue& added = open_.back()->items.emplace_back();
    added.kind = kind;
    return &added;
  }
  bool open(StrictValue::Kind kind) {
    if (open_.size() == strict_json_max_depth)
      return false;
    open_.push_back(add(kind));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::optional<StrictValue> root_;
  std::vector<StrictValue*> open_;
};

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::optional<StrictValue> read_strict_json(std::string_view text) {
  // The parser would skip a byte-order mark; it is not white space.
  if (text.starts_with(byte_order_mark))
    return std::nullopt;
  StrictReader reader;
  if (!Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false))
    return std::nullopt;
  return reader.take();
}

std::string* string_field(StrictValue* value) {
  return value->kind == StrictValue::Kind::string ? &value->text : nullptr;
}

std::optional<std::uint64_t> number_field(const StrictValue* value) {
  if (value->kind != StrictValue::Kind::number)
    return std::nullopt;
  return value->number;
}

}  // namespace kivo::runtime_manifest
