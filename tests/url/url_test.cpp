#include "url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kivo::parse_url;
using kivo::Url;

struct Case {
  std::string_view input;
  std::optional<std::string_view> base;
  std::optional<std::string_view> href;  // none: the parser must fail
};

std::optional<std::string> parse_to_href(const Case& c) {
  std::optional<Url> base;
  if (c.base) {
    base = parse_url(*c.base);
    if (!base)
      return std::nullopt;
  }
  const std::optional<Url> url = parse_url(c.input, base ? &*base : nullptr);
  return url ? std::optional(url->href()) : std::nullopt;
}

void expect_hrefs(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.base ? " against " + std::string(*c.base) : ""));
    const std::optional<std::string> href = parse_to_href(c);
    if (c.href) {
      EXPECT_EQ(href, std::string(*c.href));
    } else {
      EXPECT_EQ(href, std::nullopt);
    }
  }
}

TEST(ParseUrl, SplitsASpecialUrlIntoSerializedComponents) {
  const std::optional<Url> url =
      parse_url(" HTTPS://User:P%40ss:w@EXAMPLE.com:443/a/./b/%2E%2e/c d?q=1 2'#f g\n");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, (Url{.scheme = "https",
                       .username = "User",
                       .password = "P%40ss%3Aw",
                       .host = "example.com",
                       .port = std::nullopt,
                       .path = "/a/c%20d",
                       .query = "q=1%202%27",
                       .fragment = "f%20g"}));
  EXPECT_EQ(url->href(), "https://User:P%40ss%3Aw@example.com/a/c%20d?q=1%202%27#f%20g");
}

TEST(ParseUrl, TellsAnEmptyQueryAndFragmentFromAbsentOnes) {
  const std::optional<Url> empty = parse_url("kivo://localhost/wallet.html?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  EXPECT_EQ(empty->href(), "kivo://localhost/wallet.html?#");
  const std::optional<Url> absent = parse_url("kivo://localhost/wallet.html");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->query, std::nullopt);
  EXPECT_EQ(absent->fragment, std::nullopt);
}

TEST(ParseUrl, KeepsOpaquePathsAndHostlessPathsApart) {
  const std::optional<Url> mail = parse_url("mailto:Joe@Example.COM?subject=a b");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->host, std::nullopt);
  EXPECT_EQ(mail->path, "Joe@Example.COM");
  EXPECT_EQ(mail->query, "subject=a%20b");
  // A hostless path that starts with an empty segment needs "/." to not read back as a host.
  const std::optional<Url> hostless = parse_url("web+demo:/.//not-a-host/");
  ASSERT_TRUE(hostless);
  EXPECT_EQ(hostless->path, "//not-a-host/");
  EXPECT_EQ(hostless->href(), "web+demo:/.//not-a-host/");
}

TEST(ParseUrl, NormalizesTheUrlsThisProgramChecks) {
  expect_hrefs({
      {"HTTPS://127.0.0.10:443/market", {}, "https://127.0.0.10/market"},
      {"https://127.0.0.10:8443/market", {}, "https://127.0.0.10:8443/market"},
      {"https://127.0.0.10/market/../admin", {}, "https://127.0.0.10/admin"},
      {"https://127.0.0.10/market/%2e%2E/admin", {}, "https://127.0.0.10/admin"},
      {"https://127.0.0.10/market%2F..%2Fadmin", {}, "https://127.0.0.10/market%2F..%2Fadmin"},
      {"https://127.0.0.10\\market\\..\\kivostall2", {}, "https://127.0.0.10/kivostall2"},
      {"https://0x7f.0.0.10/market", {}, "https://127.0.0.10/market"},
      {"https://127.10/market", {}, "https://127.0.0.10/market"},
      {"https://2130706442/market", {}, "https://127.0.0.10/market"},
      {"https://evil#@127.0.0.11/quessel/", {}, "https://evil/#@127.0.0.11/quessel/"},
      {"https://127.0.0.11@evil/quessel/", {}, "https://127.0.0.11@evil/quessel/"},
      {"https://MARKET.KivoStall.com./market", {}, "https://market.kivostall.com./market"},
      {"kivo://localhost/wallet.html", {}, "kivo://localhost/wallet.html"},
      {"KIVO://LOCALHOST/./wallet.html", {}, "kivo://LOCALHOST/wallet.html"},
      {"kivo://localhost:443/wallet.html", {}, "kivo://localhost:443/wallet.html"},
      {"updater.html", "kivo://localhost/wallet.html", "kivo://localhost/updater.html"},
      {"/market?x=1", "https://127.0.0.10/kivostall2/a", "https://127.0.0.10/market?x=1"},
      {"//127.0.0.11/x", "https://127.0.0.10/market", "https://127.0.0.11/x"},
  });
}

TEST(ParseUrl, ParsesHostsAndPorts) {
  expect_hrefs({
      {"http://0x7f.1/", {}, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", {}, "http://127.0.0.1/"},
      {"http://4294967295/", {}, "http://255.255.255.255/"},
      {"http://4294967296/", {}, {}},
      {"http://1.2.3.4.5/", {}, {}},
      {"http://1.256/", {}, "http://1.0.1.0/"},
      {"http://foo.09/", {}, {}},
      {"http://1.2.3.4x/", {}, "http://1.2.3.4x/"},
      {"http://[0:0:0:0:0:0:0:1]/", {}, "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", {}, "http://[1:0:0:2::3]/"},
      {"http://[0:1:0:1:0:1:0:1]/", {}, "http://[0:1:0:1:0:1:0:1]/"},
      {"http://[::ffff:127.0.0.1]/", {}, "http://[::ffff:7f00:1]/"},
      {"http://[1::2::3]/", {}, {}},
      {"http://[::1.2.3.256]/", {}, {}},
      {"http://x:65535/", {}, "http://x:65535/"},
      {"http://x:65536/", {}, {}},
      {"http://x:0000000000080/", {}, "http://x/"},
      {"ws://x:443/", {}, "ws://x:443/"},
      {"foo://x:80/", {}, "foo://x:80/"},
      {"http://M\xC3\x9C"
       "NCHEN.de/",
       {},
       "http://xn--mnchen-3ya.de/"},
      {"http://fa\xC3\x9F.de/", {}, "http://xn--fa-hia.de/"},
      {"http://a\xE3\x80\x82"
       "b/",
       {},
       "http://a.b/"},
      {"http://ex%2Eample.COM/", {}, "http://ex.ample.com/"},
      {"http://a%25b/", {}, {}},
      {"foo://EX%41mple/", {}, "foo://EX%41mple/"},
      {"foo://a b/", {}, {}},
      {"file://LOCALHOST/x", {}, "file:///x"},
      {"file:///C|/x/../..", {}, "file:///C:/"},
  });
}

TEST(ParseUrl, RefusesANulThatWouldCutAnInternationalNameShort) {
  // "ñ\0evil" must not become the host "ñ" in any conversion that stops at a NUL.
  expect_hrefs({{"http://\xC3\xB1%00evil/", {}, {}}, {"http://\xC3\xB1%00/", {}, {}}});
}

TEST(ParseUrl, ReadsInvalidUtf8AsReplacementCharacters) {
  expect_hrefs({
      {"http://x/\xFF", {}, "http://x/%EF%BF%BD"},
      {"http://x/?\xE2\x82", {}, "http://x/?%EF%BF%BD"},
      {"http://x/#\xC0\xAF", {}, "http://x/#%EF%BF%BD%EF%BF%BD"},
      {"http://x/\xED\xA0\x80", {}, "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://\xC3/", {}, {}},
  });
}

TEST(ParseUrl, SerializesToTextThatParsesBackToTheSameUrl) {
  for (const std::string_view input :
       {"https://u:p@[::1]:8080/a/%2e%2E/b?c#d", "foo:/.//x", "foo://h", "foo://", "mailto:a?b#c",
        "file:///C:/x", "file://host/share", "http://x/?", "sc:/..//x", "javascript:alert(1)"}) {
    SCOPED_TRACE(input);
    const std::optional<Url> url = parse_url(input);
    ASSERT_TRUE(url);
    EXPECT_EQ(parse_url(url->href()), url);
  }
}

// Node 20's URL (Ada 2.9) differs from the standard here.
TEST(ParseUrl, FollowsTheStandardWhereNode20DoesNot) {
  expect_hrefs({
      // ".." above the root of a non-special path still leaves the root: Ada drops the path.
      {"foo:/..", {}, "foo:/"},
      {"foo://x/..", {}, "foo://x/"},
      {"..", "kivo://localhost/wallet.html", "kivo://localhost/"},
      // Against a base with an opaque path only a fragment resolves: Ada appends a path instead.
      {"x#f", "mailto:x", {}},
      // "C:x" is no drive letter, so ".." removes it: Ada keeps it.
      {"file:C:x/../y", {}, "file:///y"},
  });
}

// UTS #46 with the URL options: symbols and hyphens anywhere are names; an ASCII name is only
// lower-cased, even with labels that are no valid A-labels; a non-ASCII name goes through ToASCII
// whole, so a bad A-label or a label breaking the bidi rule fails it.
TEST(ParseUrl, ConvertsNamesByUts46WithTheUrlOptions) {
  expect_hrefs({
      {"http://\xE2\x98\x95.us/", {}, "http://xn--53h.us/"},
      {"http://ab--\xC3\xB1.com/", {}, "http://xn--ab---jqa.com/"},
      {"http://\xC3\xB1-.com/", {}, "http://xn----qga.com/"},
      {"http://xn--E-9fn/", {}, "http://xn--e-9fn/"},
      {"http://\xC3\xB1.xn--E-9fn/", {}, {}},
      {"http://\xC3\xB1.xn--a/", {}, {}},
      {"http://\xD7\x90.1a/", {}, {}},
      {"http://a\xE2\x80\x8D" "b.\xC3\xB1/", {}, {}},
  });
}

}  // namespace
