// Which web view, on which page, may invoke which of the program's own commands. The shell checks
// every page invocation against `resolved_grants` before the command dispatch sees it.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/url.hpp"

namespace kivo::config {

inline constexpr std::array<std::string_view, 18> own_commands = {
    "wallet_request", "desktop_metrics",  "wallet_ready",   "wallet_result",  "wallet_finished",
    "wallet_cancel",  "wallet_context",   "wallet_session", "wallet_visible", "wallet_protection",
    "wallet_visit",   "wallet_contracts", "storage_get",    "storage_set",    "storage_delete",
    "update_ready",   "update_install",   "update_dismiss",
};

// One allow and one deny permission per own command, identified as "allow-<command>" and
// "deny-<command>". No default permission, no permission set, no scope.
struct Permission {
  std::string identifier;
  std::string_view command;
  bool allows;
};
std::vector<Permission> permission_manifest();

// Pages a grant admits: any page of the local origin, or a remote page whose URL matches the URL
// pattern <origin><path prefix>*, with any query and fragment.
struct LocalPages {};
struct RemotePattern {
  std::string scheme;
  std::string host;
  std::string path_prefix;
  std::string text() const;  // e.g. "https://kivostall.com/market*"
};
using PageOrigin = std::variant<LocalPages, RemotePattern>;

struct Capability {
  std::string_view identifier;
  std::string_view web_view;
  std::vector<PageOrigin> origins;
  std::vector<std::string> permissions;  // identifiers in the manifest
};
// "market", "wallet" and "updater", in this order.
std::vector<Capability> capability_definitions();

struct GrantRow {
  PageOrigin origin;
  std::string_view web_view;  // matched exactly
};
using ResolvedGrants = std::map<std::string, std::vector<GrantRow>, std::less<>>;

// The capabilities' allow permissions resolved to rows per command: one entry per granted command.
ResolvedGrants resolve_grants(const std::vector<Capability>& capabilities,
                              const std::vector<Permission>& manifest);

bool is_invocation_granted(const ResolvedGrants& grants, std::string_view command,
                           std::string_view web_view, const Url& page);

}  // namespace kivo::config
