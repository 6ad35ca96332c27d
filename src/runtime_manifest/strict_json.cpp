#include "runtime_manifest/strict_json.hpp"

#include <cstdint>
#include <string_view>

#include "text/utf8.hpp"

namespace kivo::runtime_manifest {
namespace {

// A reader of its own rather than a general JSON library's: a manifest near its size limit is read
// twice on every verification (once as the envelope's payload string, once as the payload), and
// a general parser's byte-at-a-time string scanning alone took longer than the whole check may.
// Plain runs inside strings are copied whole; everything else is decided byte by byte.
class StrictReader {
 public:
  explicit StrictReader(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<StrictValue> document() {
    StrictValue root;
    skip_white_space();
    if (!value(root))
      return std::nullopt;
    skip_white_space();
    if (at_ != end_)
      return std::nullopt;
    return root;
  }

 private:
  bool value(StrictValue& into) {
    if (at_ == end_)
      return false;
    switch (*at_) {
      case '"':
        into.kind = StrictValue::Kind::string;
        return string(into.text);
      case '{':
        into.kind = StrictValue::Kind::object;
        return container(into, '}');
      case '[':
        into.kind = StrictValue::Kind::array;
        return container(into, ']');
      default:
        into.kind = StrictValue::Kind::number;
        return number(into.number);
    }
  }

  // An object or an array, the opening bracket under the cursor.
  bool container(StrictValue& into, char closing) {
    if (depth_ == strict_json_max_depth)
      return false;
    ++depth_;
    ++at_;
    skip_white_space();
    if (at_ != end_ && *at_ == closing) {
      ++at_;
      --depth_;
      return true;
    }
    for (;;) {
      if (closing == '}') {
        skip_white_space();
        if (at_ == end_ || *at_ != '"' || !string(into.keys.emplace_back()))
          return false;
        skip_white_space();
        if (at_ == end_ || *at_ != ':')
          return false;
        ++at_;
      }
      skip_white_space();
      if (!value(into.items.emplace_back()))
        return false;
      skip_white_space();
      if (at_ == end_)
        return false;
      if (*at_ == closing) {
        ++at_;
        --depth_;
        return true;
      }
      if (*at_ != ',')
        return false;
      ++at_;
    }
  }

  // An unsigned integer without a sign, fraction, exponent or leading zero, at most 2^64 - 1.
  bool number(std::uint64_t& into) {
    const char* start = at_;
    std::uint64_t number = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      const auto digit = static_cast<std::uint64_t>(*at_ - '0');
      if (number > (UINT64_MAX - digit) / 10)
        return false;
      number = number * 10 + digit;
      ++at_;
    }
    if (at_ == start || (*start == '0' && at_ - start > 1))
      return false;
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E'))
      return false;
    into = number;
    return true;
  }

  // A string, the opening quote under the cursor, its escapes decoded into `into`.
  bool string(std::string& into) {
    ++at_;
    for (;;) {
      const char* run = at_;
      while (at_ != end_ && is_plain(*at_))
        ++at_;
      into.append(run, at_);
      if (at_ == end_)
        return false;
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte == '\\') {
        if (!escape(into))
          return false;
      } else if (byte >= 0x80) {
        if (!multibyte(into))
          return false;
      } else {
        return false;  // a control character
      }
    }
  }

  static bool is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
  }

  // One well-formed UTF-8 sequence of two to four bytes, copied as it is.
  bool multibyte(std::string& into) {
    const std::size_t length =
        utf8_sequence_length(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
    if (length == 0)
      return false;
    into.append(at_, length);
    at_ += length;
    return true;
  }

  // An escape, the backslash under the cursor; a UTF-16 surrogate only as a pair.
  bool escape(std::string& into) {
    if (end_ - at_ < 2)
      return false;
    const char kind = at_[1];
    at_ += 2;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        into.push_back(kind);
        return true;
      case 'b':
        into.push_back('\b');
        return true;
      case 'f':
        into.push_back('\f');
        return true;
      case 'n':
        into.push_back('\n');
        return true;
      case 'r':
        into.push_back('\r');
        return true;
      case 't':
        into.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    auto unit = hex_unit();
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
      return false;
    char32_t code_point = *unit;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
        return false;
      at_ += 2;
      const auto trailing = hex_unit();
      if (!trailing || *trailing < 0xDC00 || *trailing > 0xDFFF)
        return false;
      code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*trailing - 0xDC00);
    }
    append_utf8(code_point, into);
    return true;
  }

  // The four hexadecimal digits of a \u escape.
  std::optional<char32_t> hex_unit() {
    if (end_ - at_ < 4)
      return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<char32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return unit;
  }

  static void append_utf8(char32_t code_point, std::string& into) {
    const auto put = [&into](char32_t bits) { into.push_back(static_cast<char>(bits)); };
    if (code_point < 0x80) {
      put(code_point);
    } else if (code_point < 0x800) {
      put(0xC0 | (code_point >> 6));
      put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      put(0xE0 | (code_point >> 12));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    } else {
      put(0xF0 | (code_point >> 18));
      put(0x80 | ((code_point >> 12) & 0x3F));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    }
  }

  void skip_white_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
      ++at_;
  }

  const char* at_;
  const char* end_;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<StrictValue> read_strict_json(std::string_view text) {
  return StrictReader(text).document();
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
