#include "policy/allow_lists.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string hex40 = "0123456789abcdefABCDEF0123456789abcdef00";

TEST(AllowLists, WalletAddresses) {
  struct Case {
    std::string text;
    bool allowed;
  };
  const Case cases[] = {
      {"0x" + hex40, true},
      {"0x" + std::string(40, 'F'), true},
      {"0X" + hex40, false},
      {"0x" + hex40.substr(1), false},
      {"0x" + hex40 + "0", false},
      {"0x" + hex40.substr(1) + "g", false},
      {" 0x" + hex40.substr(1), false},
      {"0x" + hex40.substr(1) + " ", false},
      {"", false},
      {"0x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivo::is_wallet_address(c.text), c.allowed) << c.text;
  }
}

TEST(AllowLists, StorageKeys) {
  const std::string broadcast = "kivostall.broadcast.v1.4663.0x";
  struct Case {
    std::string key;
    bool allowed;
  };
  const Case cases[] = {
      {"kivostall.wallet.v1", true},
      {"kivostall.wallet.active.v1", true},
      {broadcast + hex40, true},
      {broadcast + std::string(40, 'A'), true},
      {broadcast + hex40.substr(1), false},
      {broadcast + hex40 + "a", false},
      {"kivostall.broadcast.v1.1.0x" + hex40, false},
      {"kivostall.broadcast.v1.46630.0x" + hex40, false},
      {"kivostall.broadcast.v1.4663.0X" + hex40, false},
      {broadcast + hex40 + ".json", false},
      {"kivostall.wallet.v2", false},
      {"Kivostall.wallet.v1", false},
      {"kivostall.wallet.v1 ", false},
      {"kivostall.wallet.active.v1/../x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivo::is_allowed_storage_key(c.key), c.allowed) << c.key;
  }
}

TEST(AllowLists, HexData) {
  constexpr std::size_t longest = 2 + 1'050'624;
  struct Case {
    std::string text;
    bool allowed;
  };
  const Case cases[] = {
      {"0x", true},
      {"0x00", true},
      {"0xdeadBEEF", true},
      {"0x" + std::string(longest - 2, 'a'), true},
      {"0x" + std::string(longest, 'a'), false},
      {"0x0", false},
      {"0xabc", false},
      {"0X00", false},
      {"00", false},
      {"0x0g", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const nlohmann::json value = c.text;
    EXPECT_EQ(kivo::is_hex_data(&value), c.allowed) << c.text.substr(0, 16) << " " << c.text.size();
  }
  const nlohmann::json not_text[] = {nullptr, 0, nlohmann::json::array({"0x00"}), true};
  for (const auto& value : not_text) {
    EXPECT_FALSE(kivo::is_hex_data(&value)) << value.dump();
  }
  EXPECT_FALSE(kivo::is_hex_data(nullptr));
}

}  // namespace
