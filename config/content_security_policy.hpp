// The policy under which the shell serves its local pages (the wallet popover and the update
// banner).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace kivo::config {

// How the page-side invoke bridge reaches native code, after the desktop backend's transport: its
// scheme. The backend has no loopback origin over plain HTTP, so the policy names none.
inline constexpr std::string_view ipc_scheme_source = "kivo:";

// Nine directives joined by "; ", hosts from the build settings, `script_hashes` appended to the
// sources of "script-src". The local pages may load only their own files and images of the three
// image hosts, and contact only the chain's JSON-RPC endpoint and the maker's API host.
std::string content_security_policy(std::span<const std::string_view> script_hashes = {});

// The Content-Security-Policy header of a served file: for a path ending in ".html" the policy with
// the page's hashes (the global script hashes, then the page's own); none for every other file.
std::optional<std::string> response_policy(const AssetTable& table, std::string_view path);

}  // namespace kivo::config
