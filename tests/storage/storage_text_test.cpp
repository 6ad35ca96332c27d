/*
 * Tests the UTF-8 check and UTF-16 length count, then the storage command helpers. These cover the
 * byte size limit for stored values and the order in which admit_storage_set answers a caller
 * refusal and a size refusal. They also cover how finish_storage_command turns a missing result
 * into an error while passing other results through.
 */
#include <gtest/gtest.h>

#include "wallet/storage/storage_command.hpp"
#include "text/utf8.hpp"

namespace kivo::testing {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  // Each pair holds the bytes and whether they are well formed. The nul case is built with an
  // explicit length so the zero byte stays in the string.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {std::string("nul\0byte", 8), true},
      {"\x7F\xC2\x80\xDF\xBF", true},                  // the ends of the one- and two-byte forms
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", true},  // U+0800, U+D7FF, U+E000
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},      // U+10000, U+10FFFF
      {"\x80", false},                                 // a lone continuation byte
      {"\xC0\xAF", false},                             // overlong "/"
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xED\xA0\x80", false},      // an encoded surrogate
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"ab\xE2\x82", false},  // cut short at the end
      {"\xE2\x82 ", false},   // cut short before another character
  };
  for (const auto& [bytes, valid] : cases) {
    // PrintToString shows the bytes of a failing case.
    EXPECT_EQ(is_valid_utf8(bytes), valid) << ::testing::PrintToString(bytes);
  }
}

TEST(Utf8, CountsUtf16CodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  // Each of the two characters counts as one unit whatever its byte length.
  EXPECT_EQ(utf16_length("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
  EXPECT_EQ(utf16_length("\xF0\x9F\x90\xB1"
                         "a"),
            3u);  // a surrogate pair and one more
}

TEST(StorageCommand, TheSizeLimitCountsUtf8Bytes) {
  // 80000 one-byte characters sit exactly at the limit.
  EXPECT_TRUE(check_storage_value_size(std::string(80000, 'a')));
  std::string two_byte_characters;
  // 40001 two-byte characters make 80002 bytes, over the limit although only 40001 characters
  // long.
  for (int i = 0; i < 40001; ++i) {
    two_byte_characters += "\xC3\xA9";
  }
  for (const std::string& too_large : {std::string(80001, 'a'), two_byte_characters}) {
    const auto checked = check_storage_value_size(too_large);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, -32602);
    EXPECT_EQ(checked.error().message, "Storage value too large.");
  }
}

TEST(StorageCommand, TheCallerCheckIsAnsweredBeforeTheSizeIsTested) {
  const WalletError not_the_wallet{-32602, "Only the local wallet may use this command."};
  // A failed caller check is returned as is, even though the value is also too large.
  const auto refused = admit_storage_set(std::unexpected(not_the_wallet), std::string(80001, 'a'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, not_the_wallet.message);

  // A cancellation keeps its own code, 4001.
  const auto cancelled = admit_storage_set(std::unexpected(wallet_cancelled_error()), "1");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, 4001);

  // An empty caller result lets the size test run: 80001 bytes are refused and 80000 admitted.
  EXPECT_EQ(admit_storage_set({}, std::string(80001, 'a')).error().message,
            "Storage value too large.");
  EXPECT_TRUE(admit_storage_set({}, std::string(80000, 'a')));
}

TEST(StorageCommand, ABlockingCallWithoutAResultIsAStorageFailure) {
  // An absent result becomes the generic storage failure.
  const auto failed = finish_storage_command<std::optional<std::string>>(std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, -32602);
  EXPECT_EQ(failed.error().message, "Wallet storage failed.");

  const auto refusal = WalletError::make("Invalid storage key.");
  EXPECT_EQ(
      finish_storage_command<void>(WalletResult<void>(std::unexpected(refusal))).error().message,
      "Invalid storage key.");
  // A result whose value is nullopt passes through as that value, unlike an absent result.
  EXPECT_EQ(finish_storage_command<std::optional<std::string>>(
                WalletResult<std::optional<std::string>>(std::nullopt))
                .value(),
            std::nullopt);
}

}  // namespace
}  // namespace kivo::testing
