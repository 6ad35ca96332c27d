/*
 * Checks the content security policy text and the policy attached to each response.
 * expected_policy rebuilds the nine directives with the configured hosts and inserts the script
 * hashes after 'self'. A small constant table shows that global hashes come first and a page's own
 * hashes follow. Only paths ending in lowercase .html get a policy.
 */
#include "config/content_security_policy.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "kivo/build_settings.hpp"

namespace {

using namespace kivo::build_settings;
using kivo::config::AssetTable;
using kivo::config::PageHashes;

std::string https(std::string_view host) {
  return "https://" + std::string(host);
}

// Each hash arrives with its own leading space, so an empty string leaves script-src 'self' alone.
std::string expected_policy(std::string_view script_hashes) {
  return "default-src 'self'; script-src 'self'" + std::string(script_hashes) +
         "; style-src 'self'; img-src 'self' data: " + https(image_cdn_host) + " " +
         https(api_host) + " " + https(social_image_host) +
         "; connect-src kivo: " + https(rpc_host) + " " + https(api_host) +
         "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

// A table whose global hashes and one page's own hash show the order in which they are appended.
constexpr std::array<std::string_view, 2> global_hashes = {"'sha256-first'", "'sha256-second'"};
constexpr std::array<std::string_view, 1> own_hashes = {"'sha256-own'"};
constexpr std::array<PageHashes, 2> pages = {PageHashes{"/wallet.html", {}},
                                             PageHashes{"/inline.html", own_hashes}};
// The asset list is left empty, yet the tests still expect a policy for every .html path, listed
// or not.
constexpr AssetTable table{{}, global_hashes, pages};

TEST(ContentSecurityPolicy, NineDirectivesInOrderWithTheConfiguredHosts) {
  EXPECT_EQ(kivo::config::content_security_policy(), expected_policy(""));
  EXPECT_FALSE(kivo::config::content_security_policy().ends_with(";"));
  EXPECT_EQ(kivo::config::content_security_policy().find(market_host), std::string::npos);
}

TEST(ContentSecurityPolicy, HtmlResponsesCarryThePolicyWithThePageHashes) {
  EXPECT_EQ(kivo::config::response_policy(table, "/wallet.html"),
            expected_policy(" 'sha256-first' 'sha256-second'"));
  EXPECT_EQ(kivo::config::response_policy(table, "/inline.html"),
            expected_policy(" 'sha256-first' 'sha256-second' 'sha256-own'"));
  EXPECT_EQ(kivo::config::response_policy(table, "/unlisted.html"),
            expected_policy(" 'sha256-first' 'sha256-second'"));
}

TEST(ContentSecurityPolicy, OtherFilesCarryNoPolicy) {
  // Scripts, styles, images, fonts, .htm, a compressed suffix and an uppercase extension all count
  // as non-HTML.
  for (const char* path : {"/wallet.js", "/wallet.css", "/cat.svg", "/Supreme.ttf", "/x.htm",
                           "/wallet.html.br", "/wallet.HTML"}) {
    EXPECT_EQ(kivo::config::response_policy(table, path), std::nullopt) << path;
  }
}

TEST(ContentSecurityPolicy, EmbeddedPagesGetTheEmbeddedScriptHashes) {
  const auto& embedded = kivo::config::asset_table();
  std::string hashes;
  for (std::string_view hash : embedded.global_script_hashes) {
    hashes.append(" ").append(hash);
  }
  // The real table lists no page hashes of its own, so every page gets only the global ones, each
  // preceded by a space.
  for (const char* page : {"/wallet.html", "/index.html", "/updater.html"}) {
    EXPECT_EQ(kivo::config::response_policy(embedded, page), expected_policy(hashes)) << page;
  }
}

}  // namespace
