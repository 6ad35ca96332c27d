/*
 * Checks how wallet errors are written to JSON and read back from a page's failure value. Written
 * refusals put the code before the message. Reading treats absence or null as no failure and
 * accepts an object with both fields or a two-element array. Anything else is refused, and the
 * tests compare the reader's reason text word for word.
 */
#include "command/wallet_error.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace {

using kivo::deserialize_wallet_error;
using kivo::json::Value;

TEST(WalletError, RefusalsAreWrittenAsCodeThenMessage) {
  EXPECT_EQ(kivo::json::write(kivo::WalletError::make("Invalid address.").to_value()),
            R"({"code":-32602,"message":"Invalid address."})");
  EXPECT_EQ(kivo::json::write(kivo::wallet_cancelled_error().to_value()),
            R"({"code":4001,"message":"Wallet request cancelled."})");
}

// The result has two layers: the outer one says whether reading succeeded and the inner optional
// says whether there was a failure at all. Both a null pointer and a JSON null give success with
// no failure.
TEST(WalletError, AbsentOrNullFailureIsNone) {
  const auto absent = deserialize_wallet_error(nullptr);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  const Value null;
  const auto none = deserialize_wallet_error(&null);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(WalletError, PageFailuresDecodeWithTheirOwnCodeAndMessage) {
  struct Case {
    const char* text;
    std::int32_t code;
    const char* message;
  };
  // Extra fields such as data are ignored and field order does not matter. The array form is read
  // as code then message, and both ends of the 32-bit signed range are kept. A repeated key takes
  // its last value, so the last case gives code 2 with message "first".
  const Case cases[] = {
      {R"({"code":4100,"message":"Log in to your wallet first."})", 4100,
       "Log in to your wallet first."},
      {R"({"message":"m","code":-32000,"data":{"x":[1]}})", -32000, "m"},
      {R"([4001,"User rejected."])", 4001, "User rejected."},
      {R"({"code":-2147483648,"message":""})", std::numeric_limits<std::int32_t>::min(), ""},
      {R"({"code":2147483647,"message":"max"})", 2147483647, "max"},
      {R"({"code":1,"message":"first","code":2})", 2, "first"},
  };
  for (const Case& c : cases) {
    const Value value = *kivo::json::parse(c.text);
    const auto decoded = deserialize_wallet_error(&value);
    ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
    ASSERT_TRUE(decoded->has_value()) << c.text;
    EXPECT_EQ((*decoded)->code, c.code) << c.text;
    EXPECT_EQ((*decoded)->message, c.message) << c.text;
  }
}

TEST(WalletError, MalformedFailuresAreRefusedWithTheReadersReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // A whole number written with a fraction or an exponent is still refused as floating point. One
  // past either end of the 32-bit range is refused as an out-of-range integer, and an array in
  // message-then-code order fails on its first element.
  const Case cases[] = {
      {R"({"code":4001.0,"message":"m"})", "invalid type: floating point, expected i32"},
      {R"({"code":4e3,"message":"m"})", "invalid type: floating point, expected i32"},
      {R"({"code":2147483648,"message":"m"})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"code":-2147483649,"message":"m"})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"code":"4001","message":"m"})", "invalid type: string, expected i32"},
      {R"({"code":null,"message":"m"})", "invalid type: null, expected i32"},
      {R"({"code":4001,"message":7})", "invalid type: integer, expected a string"},
      {R"({"code":4001})", "missing field `message`"},
      {R"({"message":"m"})", "missing field `code`"},
      {R"({})", "missing field `code`"},
      {R"([])", "invalid length 0, expected struct WalletError with 2 elements"},
      {R"([4001])", "invalid length 1, expected struct WalletError with 2 elements"},
      {R"([4001,"m",1])", "invalid length 3, expected struct WalletError with 2 elements"},
      {R"(["m",4001])", "invalid type: string, expected i32"},
      {R"("Wallet request cancelled.")", "invalid type: string, expected struct WalletError"},
      {R"(4001)", "invalid type: integer, expected struct WalletError"},
      {R"(true)", "invalid type: boolean, expected struct WalletError"},
  };
  for (const Case& c : cases) {
    const Value value = *kivo::json::parse(c.text);
    const auto decoded = deserialize_wallet_error(&value);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.reason) << c.text;
  }
}

}  // namespace
