// The update feed and the version order that decides what is newer.
#include <gtest/gtest.h>

#include "shell/updater/semantic_version.hpp"
#include "shell/updater/update_feed.hpp"

namespace kivo::shell {
namespace {

// Each text is checked on its own, and the streamed text names the failing one in the message.
TEST(SemanticVersion, ParsesOnlyTheGrammar) {
  for (const char* text : {"0.1.2", "10.20.30", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0+build.5",
                           "1.0.0-rc.1+sha.5114f85"})
    EXPECT_TRUE(parse_semantic_version(text)) << text;
  // The rejected forms are: the empty string, missing or extra numeric parts, leading zeros in a
  // number or in a numeric pre-release part, a prefix or surrounding text, empty pre-release or
  // build parts, a negative part, and a major number too large to hold.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+", " 1.2.3", "1.2.3/..", "1.2.-3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(text)) << text;
}

// Each version must rank strictly below the next, checked in both argument orders. Numeric parts
// compare as numbers (0.1.2 < 0.1.10). A pre-release ranks below its release. Numeric identifiers
// rank below alphanumeric ones and compare by value (beta.2 < beta.11). When all shared parts are
// equal, the longer pre-release list ranks higher (alpha < alpha.1).
TEST(SemanticVersion, OrdersByPrecedence) {
  const char* ascending[] = {
      "0.1.2",      "0.1.10",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semantic_version(ascending[i]).value();
    auto higher = parse_semantic_version(ascending[i + 1]).value();
    EXPECT_TRUE(compare_precedence(lower, higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_precedence(higher, lower) > 0) << ascending[i + 1];
  }
  // Build metadata takes no part in precedence, so versions differing only after + compare equal.
  EXPECT_TRUE(compare_precedence(parse_semantic_version("1.0.0+a").value(),
                                 parse_semantic_version("1.0.0+b").value()) == 0);
}

TEST(UpdateFeed, OffersANewerVersionForThisPlatform) {
  const auto running = parse_semantic_version("0.1.2").value();
  const std::string entry =
      R"({"url":"https://cdn/quessel/desktop/0.2.0/k.tar","signature":"c2ln","size":1})";
  // The last argument is the platform key; only that key's entry under platforms is read.
  auto offer = read_update_feed(
      R"({"version":"0.2.0","notes":"x","platforms":{"linux-x86_64":)" + entry + "}}", running,
      "linux-x86_64");
  // The result has two layers: the outer one says whether the feed was read at all, the inner one
  // whether it offers an update. Both must hold here.
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->version, "0.2.0");
  EXPECT_EQ((*offer)->download_url, "https://cdn/quessel/desktop/0.2.0/k.tar");
  EXPECT_EQ((*offer)->signature, "c2ln");

  // Nothing newer, or nothing for this platform.
  for (const std::string& feed : std::vector<std::string>{
           R"({"version":"0.1.2","platforms":{"linux-x86_64":)" + entry + "}}",
           R"({"version":"0.1.2-rc.1","platforms":{}})",
           R"({"version":"0.2.0","platforms":{"windows-x86_64":)" + entry + "}}"}) {
    // Each of these feeds reads fine but offers nothing: an equal version, an older pre-release,
    // or no entry for linux-x86_64.
    auto none = read_update_feed(feed, running, "linux-x86_64");
    ASSERT_TRUE(none) << feed;
    EXPECT_FALSE(*none) << feed;
  }
}

// Each of these feeds makes the outer result fail. The cases are: not JSON, not an object, no
// version, a version that is not a string or not a semantic version, platforms that is not an
// object, a platform entry that lacks fields or is not an object, and a feed longer than
// max_feed_bytes.
TEST(UpdateFeed, RefusesWhatIsNoFeed) {
  const auto running = parse_semantic_version("0.1.2").value();
  for (const std::string& feed : std::vector<std::string>{
           std::string("not json"),
           std::string("[]"),
           std::string(R"({"platforms":{}})"),
           std::string(R"({"version":2,"platforms":{}})"),
           std::string(R"({"version":"latest","platforms":{}})"),
           std::string(R"({"version":"0.2.0","platforms":[]})"),
           std::string(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})"),
           std::string(R"({"version":"0.2.0","platforms":{"linux-x86_64":"u"}})"),
           std::string(R"({"version":"0.2.0","platforms":{}, "pad":")") +
               std::string(max_feed_bytes, ' ') + "\"}",
       })
    EXPECT_FALSE(read_update_feed(feed, running, "linux-x86_64")) << feed.substr(0, 60);
}

}  // namespace
}  // namespace kivo::shell
