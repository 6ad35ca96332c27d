/*
 * Checks the JSON library's writer, its strict parser, its member lookup and its integer readers
 * against fixed texts. Values are built from initializer lists or read with parsed, which records
 * a failed parse as a test failure but still returns a default Value so the test goes on. Written
 * text is compared byte for byte, so key order and spacing are part of what is tested.
 */
#include "json/json.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using kivo::json::parse;
using kivo::json::Value;

Value parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Value());
}

// Keys are sorted by raw bytes, so "Alpha" (0x41) precedes "alpha" (0x61) and "été", whose first
// byte is 0xc3, comes last; the nested object under "beta" is sorted too, x before y.
TEST(Json, ValuesAreWrittenCompactWithKeysInByteOrder) {
  Value value = {{"zeta", 1}, {"Alpha", {1, 2}}, {"alpha", nullptr}, {"\xc3\xa9t\xc3\xa9", true}};
  value["beta"] = {{"y", "a b"}, {"x", 0.5}};
  EXPECT_EQ(kivo::json::write(value),
            R"({"Alpha":[1,2],"alpha":null,"beta":{"x":0.5,"y":"a b"},"zeta":1,"été":true})");
}

TEST(Json, RepeatedKeyKeepsItsLastValue) {
  EXPECT_EQ(kivo::json::write(parsed(R"({"a":1,"b":2,"a":{"c":3}})")), R"({"a":{"c":3},"b":2})");
}

// write_fields keeps the order it is given at the top level, but a nested Value is still written
// with sorted keys, as params shows with a before b.
TEST(Json, FieldByFieldWritersKeepTheirOwnOrder) {
  const Value params = parsed(R"([{"b":1,"a":2}])");
  EXPECT_EQ(
      kivo::json::write_fields({{"id", 7}, {"epoch", 3}, {"method", "x"}, {"params", params}}),
      R"({"id":7,"epoch":3,"method":"x","params":[{"a":2,"b":1}]})");
  EXPECT_EQ(kivo::json::write_fields({}), "{}");
  EXPECT_EQ(kivo::json::write_fields({{"say \"hi\"", nullptr}}), R"({"say \"hi\"":null})");
}

// The byte 0xff can never appear in UTF-8, so it becomes U+FFFD, whose UTF-8 bytes are ef bf bd.
TEST(Json, TextThatIsNotValidUtf8IsWrittenWithReplacementCharacters) {
  EXPECT_EQ(kivo::json::write(Value("a\xff")), "\"a\xef\xbf\xbd\"");
}

TEST(Json, ParseRefusesWhatStrictJsonRefuses) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1,}", "// c\n1", "NaN", "'a'", "1e400",
                           "\"\xff\"", "[1] 2", "{\"a\" 1}"}) {
    EXPECT_FALSE(parse(text).has_value()) << text;
  }
  // Strict means the whole text: a NUL byte ends nothing, in a string or after a value.
  using namespace std::string_view_literals;
  // The sv literals keep the embedded NUL in each view's size; as plain const char* texts they
  // would stop at it and most would parse.
  for (std::string_view text : {"1\0garbage"sv, "1\0"sv, "\"a\0b\""sv, "[1]\0]"sv, "\0"sv}) {
    EXPECT_FALSE(parse(text).has_value()) << text.size();
  }
}

TEST(Json, ParseRefusesNestingDeeperThanTheLimit) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse(nested(kivo::json::max_nesting_depth)).has_value());
  // Exactly max_nesting_depth levels are accepted and one more is refused.
  EXPECT_FALSE(parse(nested(kivo::json::max_nesting_depth + 1)).has_value());
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string in_text = "[\"\\\"" + std::string(600, '[') + "\"]";
  EXPECT_TRUE(parse(in_text).has_value());
}

TEST(Json, MemberFindsAKeyOfAnObjectOnly) {
  const Value object = parsed(R"({"a":null})");
  ASSERT_NE(kivo::json::member(object, "a"), nullptr);
  EXPECT_TRUE(kivo::json::member(object, "a")->is_null());
  EXPECT_EQ(kivo::json::member(object, "b"), nullptr);
  EXPECT_EQ(kivo::json::member(parsed(R"(["a"])"), "a"), nullptr);
}

// The largest u64, 18446744073709551615, reads back exactly, while one more overflows; 7.0 and 7e0
// are refused although their value is seven.
TEST(Json, UnsignedIntegersComeOnlyFromJsonIntegersInRange) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"0", 0u},
      {"7", 7u},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"7.0", std::nullopt},
      {"7e0", std::nullopt},
      {"\"7\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivo::json::read_u64(parsed(c.text)), c.expected) << c.text;
  }
}

// "-0" reads as 0 although it carries a sign, while 4001.0 and 4e3 are refused like their unsigned
// counterparts.
TEST(Json, SignedIntegersComeOnlyFromJsonIntegersInRange) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-0", 0},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4001.0", std::nullopt},
      {"4e3", std::nullopt},
      {"\"4001\"", std::nullopt},
      {"[4001]", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivo::json::read_i32(parsed(c.text)), c.expected) << c.text;
  }
}

}  // namespace
