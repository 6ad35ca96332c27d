// The manifest records' reader on its own: the lexical rules the envelope table reaches only
// through whole records (strings, escapes, UTF-8, numbers, nesting).
#include "runtime_manifest/strict_json.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivo::runtime_manifest {
namespace {

using namespace std::string_literals;

struct StringRow {
  const char* name;
  std::string text;                     // the JSON text
  std::optional<std::string> expected;  // the string it reads to; none when it is refused
};

const StringRow string_rows[] = {
    {"plain", R"("card pack")", "card pack"},
    {"empty", R"("")", ""},
    {"every short escape", R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
    {"an escaped NUL", R"("a\u0000b")", "a\0b"s},
    {"escapes of one, two and three bytes", R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
    {"a surrogate pair", R"("\ud83c\udccf")", "\xF0\x9F\x83\x8F"},
    {"a lone high surrogate", R"("\ud83c")", std::nullopt},
    {"a high surrogate before another escape", R"("\ud83c\n")", std::nullopt},
    {"two high surrogates", R"("\ud83c\ud83c")", std::nullopt},
    {"a lone low surrogate", R"("\udccf")", std::nullopt},
    {"three hexadecimal digits", R"("\u004")", std::nullopt},
    {"a non-hexadecimal digit", R"("\u004g")", std::nullopt},
    {"an unknown escape", R"("\x41")", std::nullopt},
    {"a backslash at the end", "\"\\", std::nullopt},
    {"no closing quote", R"("open)", std::nullopt},
    {"a raw line feed", "\"a\nb\"", std::nullopt},
    {"a raw tab", "\"a\tb\"", std::nullopt},
    {"a raw NUL", "\"a\0b\""s, std::nullopt},
    {"DEL is plain", "\"\x7F\"", "\x7F"},
    {"two, three and four bytes at their limits",
     "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"an overlong two-byte form", "\"\xC0\x80\"", std::nullopt},
    {"an overlong three-byte form", "\"\xE0\x9F\xBF\"", std::nullopt},
    {"an overlong four-byte form", "\"\xF0\x8F\xBF\xBF\"", std::nullopt},
    {"an encoded surrogate", "\"\xED\xA0\x80\"", std::nullopt},
    {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", std::nullopt},
    {"a lead byte above F4", "\"\xF5\x80\x80\x80\"", std::nullopt},
    {"a lone continuation byte", "\"\x80\"", std::nullopt},
    {"a sequence cut by the quote", "\"\xE2\x82\"", std::nullopt},
    {"a sequence cut by the end", "\"\xE2\x82", std::nullopt},
};

TEST(StrictJson, ReadsStringsByTheirRules) {
  for (const StringRow& row : string_rows) {
    SCOPED_TRACE(row.name);
    const auto value = read_strict_json(row.text);
    if (!row.expected) {
      EXPECT_FALSE(value.has_value());
      continue;
    }
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind, StrictValue::Kind::string);
    EXPECT_EQ(value->text, *row.expected);
  }
}

struct TextRow {
  const char* name;
  std::string text;
  bool accepted;
};

const TextRow text_rows[] = {
    {"zero", "0", true},
    {"2^64 - 1", "18446744073709551615", true},
    {"2^64", "18446744073709551616", false},
    {"a leading zero", "01", false},
    {"a minus sign", "-1", false},
    {"minus zero", "-0", false},
    {"a plus sign", "+1", false},
    {"a fraction", "1.0", false},
    {"an exponent", "1e3", false},
    {"an upper-case exponent", "1E3", false},
    {"null", "null", false},
    {"true", "true", false},
    {"false", "false", false},
    {"nothing", "", false},
    {"only white space", " \t\r\n", false},
    {"the four white-space characters around", " \t\r\n{\"a\" : [ 1 , \"b\" ]}\n\r\t ", true},
    {"a form feed around", "\f1", false},
    {"a byte-order mark", "\xEF\xBB\xBF{}", false},
    {"a comment", "{} // done", false},
    {"a second value", "{} {}", false},
    {"a NUL after the value", "2\0"s, false},
    {"a NUL before the value", "\0{}"s, false},
    {"empty containers", R"({"a":{},"b":[]})", true},
    {"a trailing comma in an array", "[1,]", false},
    {"a trailing comma in an object", R"({"a":1,})", false},
    {"a key that is no string", "{1:1}", false},
    {"a key without a value", R"({"a"})", false},
    {"no comma", "[1 2]", false},
    {"an unclosed array", "[1", false},
    {"a mismatched bracket", "[1}", false},
    {"four levels", "[[[[1]]]]", true},
    {"five levels", "[[[[[1]]]]]", false},
    {"four levels of objects", R"({"a":{"b":{"c":{"d":1}}}})", true},
    {"five levels of objects", R"({"a":{"b":{"c":{"d":{}}}}})", false},
};

TEST(StrictJson, AcceptsOnlyTheRecordsValues) {
  for (const TextRow& row : text_rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_strict_json(row.text).has_value(), row.accepted);
  }
}

TEST(StrictJson, KeepsAnObjectsMembersInTextOrderWithRepeats) {
  const auto value = read_strict_json(R"({"b":1,"a":"x","b":[2,3]})");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->kind, StrictValue::Kind::object);
  EXPECT_EQ(value->keys, (std::vector<std::string>{"b", "a", "b"}));
  ASSERT_EQ(value->items.size(), 3u);
  EXPECT_EQ(value->items[0].number, 1u);
  EXPECT_EQ(value->items[1].text, "x");
  ASSERT_EQ(value->items[2].kind, StrictValue::Kind::array);
  EXPECT_EQ(value->items[2].items[1].number, 3u);
}

}  // namespace
}  // namespace kivo::runtime_manifest
