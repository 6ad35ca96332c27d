// The manifest records' reader against nlohmann's strict parser as the reference: for every input
// both accept or both refuse, and what both accept reads to the same value. The reference keeps
// the records' restrictions (unsigned integers, strings, objects and arrays only, four levels)
// through its event interface.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "runtime_manifest/strict_json.hpp"

namespace {

using kivo::fuzz::check;
using kivo::runtime_manifest::StrictValue;
using Json = nlohmann::json;

class Reference {
 public:
  std::optional<StrictValue> root;

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(Json::number_integer_t) { return false; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
  bool binary(Json::binary_t&) { return false; }
  bool number_unsigned(Json::number_unsigned_t number) {
    add(StrictValue::Kind::number)->number = number;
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
    StrictValue* added = open_.empty() ? &root.emplace() : &open_.back()->items.emplace_back();
    added->kind = kind;
    return added;
  }
  bool open(StrictValue::Kind kind) {
    if (open_.size() == kivo::runtime_manifest::strict_json_max_depth)
      return false;
    open_.push_back(add(kind));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<StrictValue*> open_;
};

std::optional<StrictValue> read_by_reference(std::string_view text) {
  // The reference skips a byte-order mark and takes a raw NUL for the end of the text; neither is
  // JSON.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  Reference reference;
  if (!Json::sax_parse(text, &reference, Json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false))
    return std::nullopt;
  return std::move(reference.root);
}

bool same(const StrictValue& a, const StrictValue& b) {
  if (a.kind != b.kind || a.text != b.text || a.number != b.number || a.keys != b.keys ||
      a.items.size() != b.items.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i]))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kivo::fuzz::text_of(data, size);
  const auto ours = kivo::runtime_manifest::read_strict_json(text);
  const auto reference = read_by_reference(text);
  check(ours.has_value() == reference.has_value(), "accepts exactly what the reference accepts");
  if (ours)
    check(same(*ours, *reference), "reads to the reference's value");
  return 0;
}
