/*
 * Tests how command grants are resolved from the capability definitions and the permission
 * manifest, and how the invocation check applies them. One set of grants is resolved at namespace
 * scope and read by the tests of per-command rows and of invocations; the other tests read the
 * manifest and capability list directly, or resolve a changed copy. The invocation test tries
 * every own command from five web view names against a table of page URLs, each sorted into the
 * class of origin a grant can cover.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kivo/build_settings.hpp"

namespace {

using kivo::config::GrantRow;
using kivo::config::LocalPages;
using kivo::config::RemotePattern;

// Resolved once and only read afterwards, so every test that uses it sees the grants of the
// unchanged definitions.
const kivo::config::ResolvedGrants grants = kivo::config::resolve_grants(
    kivo::config::capability_definitions(), kivo::config::permission_manifest());
const std::string market = "https://" + std::string(kivo::build_settings::market_host);

// Renders a grant row as "web_view pattern" for a remote origin or "web_view local" otherwise, so
// whole grant maps compare as plain strings.
std::string describe(const GrantRow& row) {
  if (const auto* pattern = std::get_if<RemotePattern>(&row.origin)) {
    return std::string(row.web_view) + " " + pattern->text();
  }
  return std::string(row.web_view) + " local";
}

TEST(Permissions, ManifestAllowsAndDeniesEachOwnCommand) {
  const auto manifest = kivo::config::permission_manifest();
  // 36 is the 18 own commands checked below, times one allow and one deny each; the set of 36
  // identifiers rules out duplicates.
  ASSERT_EQ(manifest.size(), 36u);
  std::set<std::string> identifiers;
  for (const auto& permission : manifest) {
    identifiers.insert(permission.identifier);
    EXPECT_EQ(permission.identifier,
              (permission.allows ? "allow-" : "deny-") + std::string(permission.command));
  }
  EXPECT_EQ(identifiers.size(), 36u);
  EXPECT_EQ(std::set<std::string_view>(kivo::config::own_commands.begin(),
                                       kivo::config::own_commands.end())
                .size(),
            18u);
}

TEST(Permissions, ResolvedGrantsHaveOneEntryPerOwnCommand) {
  // The two market commands get one row per market pattern; every other command gets a single
  // local row in the wallet or the updater.
  const std::vector<std::string> market_rows = {"market " + market + "/market*",
                                                "market " + market + "/kivostall2*"};
  std::map<std::string, std::vector<std::string>> expected = {
      {"desktop_metrics", market_rows},      {"wallet_request", market_rows},
      {"storage_delete", {"wallet local"}},  {"storage_get", {"wallet local"}},
      {"storage_set", {"wallet local"}},     {"wallet_cancel", {"wallet local"}},
      {"wallet_context", {"wallet local"}},  {"wallet_contracts", {"wallet local"}},
      {"wallet_finished", {"wallet local"}}, {"wallet_protection", {"wallet local"}},
      {"wallet_ready", {"wallet local"}},    {"wallet_result", {"wallet local"}},
      {"wallet_session", {"wallet local"}},  {"wallet_visible", {"wallet local"}},
      {"wallet_visit", {"wallet local"}},    {"update_dismiss", {"updater local"}},
      {"update_install", {"updater local"}}, {"update_ready", {"updater local"}},
  };
  std::map<std::string, std::vector<std::string>> resolved;
  for (const auto& [command, rows] : grants) {
    for (const GrantRow& row : rows) {
      resolved[command].push_back(describe(row));
    }
  }
  // Comparing the maps also compares the order of the rows within each command.
  EXPECT_EQ(resolved, expected);
}

TEST(Permissions, CapabilitiesComeInOrder) {
  std::vector<std::string_view> identifiers;
  for (const auto& capability : kivo::config::capability_definitions()) {
    identifiers.push_back(capability.identifier);
  }
  // The order matters beyond this test: DenialWinsOverAGrant indexes capabilities[1] as the
  // wallet.
  EXPECT_EQ(identifiers, (std::vector<std::string_view>{"market", "wallet", "updater"}));
}

TEST(Permissions, DenialWinsOverAGrant) {
  auto capabilities = kivo::config::capability_definitions();
  // The wallet also grants storage_get, so this deny meets an allow of the same command; the
  // command drops out of the result entirely, leaving 17 of the 18.
  capabilities[1].permissions.push_back("deny-storage_get");
  const auto denied =
      kivo::config::resolve_grants(capabilities, kivo::config::permission_manifest());
  EXPECT_FALSE(denied.contains("storage_get"));
  EXPECT_EQ(denied.size(), 17u);
}

// Pages the grant check sees, by the class of origin they belong to.
enum class Page { local, market_pattern, elsewhere };

struct PageCase {
  std::string href;
  Page page;
};

// The market cases cover prefix globs ("/marketplace" and "/market2/..." match "/market*"), the
// explicit default port and user info; the other cases change one thing each: path case, a path
// short of the pattern, a percent escape, scheme, port, a host with a suffix, or the local scheme
// with a port or another host.
std::vector<PageCase> pages() {
  const std::string host(kivo::build_settings::market_host);
  return {
      {"kivo://localhost/wallet.html", Page::local},
      {"kivo://localhost/updater.html", Page::local},
      {"kivo://localhost/index.html?x#y", Page::local},
      {market + "/market", Page::market_pattern},
      {market + "/market/inventory", Page::market_pattern},
      {market + "/market2/anything/here?q#f", Page::market_pattern},
      {market + "/marketplace", Page::market_pattern},
      {market + "/kivostall2/a/b/c", Page::market_pattern},
      {market + ":443/market", Page::market_pattern},
      {"https://user:pw@" + host + "/market", Page::market_pattern},
      {market + "/Market", Page::elsewhere},
      {market + "/", Page::elsewhere},
      {market + "/kivostall", Page::elsewhere},
      {market + "/mark%65t", Page::elsewhere},
      {"http://" + host + "/market", Page::elsewhere},
      {market + ":8443/market", Page::elsewhere},
      {"https://other.example/market", Page::elsewhere},
      {"https://" + host + ".other.example/market", Page::elsewhere},
      {"kivo://localhost:8080/wallet.html", Page::elsewhere},
      {"kivo://other/wallet.html", Page::elsewhere},
      {"http://kivo.localhost/wallet.html", Page::elsewhere},
      {"https://localhost/wallet.html", Page::elsewhere},
  };
}

// A call is expected to pass only when the web view name equals the owner exactly, so "Market" and
// "" never pass, and the page is in the owner's class. For example, wallet_request from "market"
// on the market's /market/inventory page passes, but not from "wallet" on a local page.
TEST(Permissions, EachWebViewReachesOnlyItsCommandsFromItsPages) {
  const std::set<std::string_view> market_commands = {"wallet_request", "desktop_metrics"};
  const std::set<std::string_view> updater_commands = {"update_ready", "update_install",
                                                       "update_dismiss"};
  for (std::string_view command : kivo::config::own_commands) {
    const std::string_view owner = market_commands.contains(command)    ? "market"
                                   : updater_commands.contains(command) ? "updater"
                                                                        : "wallet";
    const Page granted_page = owner == "market" ? Page::market_pattern : Page::local;
    for (std::string_view web_view : {"market", "wallet", "updater", "Market", ""}) {
      for (const PageCase& page : pages()) {
        // An href that fails to parse stops the whole test at once rather than counting as a
        // refusal.
        const auto url = kivo::parse_url(page.href);
        ASSERT_TRUE(url.has_value()) << page.href;
        EXPECT_EQ(kivo::config::is_invocation_granted(grants, command, web_view, *url),
                  web_view == owner && page.page == granted_page)
            << command << " from " << web_view << " on " << page.href;
      }
    }
  }
}

// Names that differ from a granted one by case or a trailing space, unknown names and the empty
// name have no entry, so they are refused even from the wallet's own local page.
TEST(Permissions, CommandsWithoutAnEntryAreRefused) {
  const auto local = *kivo::parse_url("kivo://localhost/wallet.html");
  for (const char* command :
       {"wallet_Ready", "wallet_ready ", "storage_list", "", "plugin:opener"}) {
    EXPECT_FALSE(kivo::config::is_invocation_granted(grants, command, "wallet", local)) << command;
  }
}

}  // namespace
