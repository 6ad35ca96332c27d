/*
 * Builds the program's permission data and checks page invocations against it.
 * `permission_manifest` gives one allow and one deny entry per own command.
 * `capability_definitions` ties each web view to the page origins it admits and to the allow
 * identifiers it holds. `resolve_grants` joins the two into rows per command, and
 * `is_invocation_granted` looks a command up and tests its rows against the invoking web view and
 * page URL. The rows hold views of the capabilities' web view names, so those names must outlive
 * the grants.
 */
#include "config/permissions.hpp"

#include <algorithm>

#include "config/local_origin.hpp"
#include "kivo/build_settings.hpp"

namespace kivo::config {
namespace {

// `resolve_grants` finds manifest entries by this exact text, so this must build the same
// "allow-<command>" form as `permission_manifest`.
std::string allow_identifier(std::string_view command) {
  return "allow-" + std::string(command);
}

std::vector<std::string> allow_permissions(std::initializer_list<std::string_view> commands) {
  std::vector<std::string> identifiers;
  for (std::string_view command : commands) {
    identifiers.push_back(allow_identifier(command));
  }
  return identifiers;
}

RemotePattern market_pattern(std::string_view path_prefix) {
  return RemotePattern{"https", std::string(build_settings::market_host), std::string(path_prefix)};
}

// URL Pattern matching of "<scheme>://<host><prefix>*" built from a string: the user name and
// password are wildcards, the port must be the scheme's default (none once parsed), and "*" stands
// for any rest of the path, further segments included, or for nothing.
bool matches(const RemotePattern& pattern, const Url& page) {
  // The path test is a plain string prefix: "/market" admits "/market/x" and also "/marketplace".
  return page.scheme == pattern.scheme && page.host == pattern.host && !page.port &&
         page.path.starts_with(pattern.path_prefix);
}

// The web view must match exactly before the origin is looked at. A `LocalPages` row admits any
// path on the local origin.
bool matches(const GrantRow& row, std::string_view web_view, const Url& page) {
  if (row.web_view != web_view) {
    return false;
  }
  if (const auto* pattern = std::get_if<RemotePattern>(&row.origin)) {
    return matches(*pattern, page);
  }
  return is_local_origin(page);
}

}  // namespace

std::string RemotePattern::text() const {
  return scheme + "://" + host + path_prefix + "*";
}

std::vector<Permission> permission_manifest() {
  std::vector<Permission> manifest;
  for (std::string_view command : own_commands) {
    // The identifier is an owned string. The command stays a view into the static `own_commands`
    // array, so it stays valid.
    manifest.push_back({allow_identifier(command), command, true});
    manifest.push_back({"deny-" + std::string(command), command, false});
  }
  return manifest;
}

std::vector<Capability> capability_definitions() {
  return {
      {"market",
       "market",
       {market_pattern("/market"), market_pattern("/kivostall2")},
       allow_permissions({"wallet_request", "desktop_metrics"})},
      {"wallet",
       "wallet",
       {LocalPages{}},
       allow_permissions({"wallet_ready", "wallet_result", "wallet_finished", "wallet_cancel",
                          "wallet_context", "wallet_session", "wallet_visible", "wallet_protection",
                          "wallet_visit", "wallet_contracts", "storage_get", "storage_set",
                          "storage_delete"})},
      {"updater",
       "updater",
       {LocalPages{}},
       allow_permissions({"update_ready", "update_install", "update_dismiss"})},
  };
}

ResolvedGrants resolve_grants(const std::vector<Capability>& capabilities,
                              const std::vector<Permission>& manifest) {
  ResolvedGrants grants;
  std::vector<std::string_view> denied;
  for (const Capability& capability : capabilities) {
    for (const std::string& identifier : capability.permissions) {
      // This is a linear search by identifier. An identifier that is missing from the manifest is
      // skipped without any refusal.
      const auto permission = std::ranges::find(manifest, identifier, &Permission::identifier);
      if (permission == manifest.end()) {
        continue;
      }
      // Denials are only collected here and removed after every capability is processed, so the
      // order of capabilities does not change the result.
      if (!permission->allows) {
        denied.push_back(permission->command);
        continue;
      }
      // `operator[]` creates the entry on first use. Each origin of the capability adds one row,
      // and the same command held by several capabilities keeps all their rows.
      auto& rows = grants[std::string(permission->command)];
      for (const PageOrigin& origin : capability.origins) {
        rows.push_back({origin, capability.web_view});
      }
    }
  }
  // A denial wins over every grant of the same command.
  for (std::string_view command : denied) {
    // `find` with a string view works because the map compares with the transparent `std::less<>`.
    if (const auto entry = grants.find(command); entry != grants.end()) {
      grants.erase(entry);
    }
  }
  return grants;
}

bool is_invocation_granted(const ResolvedGrants& grants, std::string_view command,
                           std::string_view web_view, const Url& page) {
  const auto entry = grants.find(command);
  // A command with no entry is refused. Otherwise one matching row is enough.
  return entry != grants.end() && std::ranges::any_of(entry->second, [&](const GrantRow& row) {
           return matches(row, web_view, page);
         });
}

}  // namespace kivo::config
