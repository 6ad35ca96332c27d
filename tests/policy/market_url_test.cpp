#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivo/build_settings.hpp"
#include "policy/allow_lists.hpp"
#include "url/url.hpp"

namespace {

const std::string origin = "https://" + std::string(kivo::build_settings::market_host);

// The patterns that the market web view's engine judges a top-level URL text by, compiled once.
const std::vector<std::regex>& market_patterns() {
  static const std::vector<std::regex> compiled = [] {
    std::vector<std::regex> patterns;
    for (const auto& pattern : kivo::market_url_patterns())
      patterns.emplace_back(pattern);
    return patterns;
  }();
  return compiled;
}

// The allow-list's answer, checked against the patterns' answer for the URL as parsed and written.
bool allowed(const std::string& href) {
  const auto url = kivo::parse_url(href);
  EXPECT_TRUE(url.has_value()) << href;
  if (!url)
    return false;
  const bool accepted = kivo::is_allowed_market_url(*url);
  const std::string text = url->href();
  const bool matched = std::ranges::any_of(market_patterns(), [&](const std::regex& pattern) {
    return std::regex_search(text, pattern);
  });
  EXPECT_EQ(matched, accepted) << text;
  return accepted;
}

TEST(MarketUrlAllowList, AllowedPages) {
  for (const char* path : {
           "/market",
           "/market2",
           "/kivostall2",
           "/market/docs",
           "/market2/terms",
           "/kivostall2/create",
           "/market/studio",
           "/market/quests",
           "/market/profile",
           "/market/privacy",
           "/market/inventory",
           "/market/delete-account",
           "/market2/u/name_1@x",
           "/market/u/A-z_0@",
           "/kivostall2/packs/pack-01",
           "/market/card/set-1/10",
           "/market/card/a/1",
           "/market?tab=1",
           "/market/docs#top",
           "/market2/u/x?q=%2F#/a/b",
           "/market/./docs",
           "/market/x/../docs",
       }) {
    EXPECT_TRUE(allowed(origin + path)) << path;
  }
  EXPECT_TRUE(allowed(origin + "/market/card/a/" + "1" + std::string(77, '9')));
  EXPECT_TRUE(allowed(origin + ":443/market"));
  EXPECT_TRUE(allowed("HTTPS://" + std::string(kivo::build_settings::market_host) + "/market"));
}

TEST(MarketUrlAllowList, RefusedPaths) {
  for (const char* path : {
           "/",
           "",
           "/market/",
           "/market/docs/",
           "//market",
           "/market//docs",
           "/Market",
           "/market/Docs",
           "/marketplace",
           "/market3",
           "/market/unknown",
           "/market/u/",
           "/market/u",
           "/market/u/na%20me",
           "/market/packs/Pack",
           "/market/packs/pack_1",
           "/market/packs/",
           "/market/card/set-1/0",
           "/market/card/set-1/012",
           "/market/card/set-1/1a",
           "/market/card/Set-1/10",
           "/market/card//10",
           "/market/card/set-1/",
           "/market/card/set-1/10/more",
           "/market/u/name/more",
           "/market/a/b/c/d/e",
           "/mark%65t",
           "/market/%64ocs",
       }) {
    EXPECT_FALSE(allowed(origin + path)) << path;
  }
  EXPECT_FALSE(allowed(origin + "/market/card/a/" + "1" + std::string(78, '9')));
}

TEST(MarketUrlAllowList, RefusedOrigins) {
  const std::string host(kivo::build_settings::market_host);
  for (const std::string& href : {
           "https://" + host + ":8443/market",
           "https://" + host + ":80/market",
           "http://" + host + "/market",
           "wss://" + host + "/market",
           "https://user@" + host + "/market",
           "https://:secret@" + host + "/market",
           std::string("https://other.example/market"),
           "https://" + host + ".evil.example/market",
           std::string("kivo://localhost/market"),
       }) {
    EXPECT_FALSE(allowed(href)) << href;
  }
}

}  // namespace
