// Everything the program knows about itself, compiled in: it reads no configuration file,
// command-line option or environment variable of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "config/window_icon.hpp"

namespace kivo::config {

struct SemanticVersion {
  std::uint64_t major;
  std::uint64_t minor;
  std::uint64_t patch;
  std::string pre_release;
  std::string build;
};

// A window the shell would open by itself. The configuration declares none: the one window and
// every web view are created by code.
struct WindowDescription {
  std::string label;
};

struct CompiledConfig {
  std::string_view product_name;
  SemanticVersion app_version;
  // Keys every per-user store: the data folder, the credential-store service and the
  // single-instance guard. Changing it puts every stored wallet and recovery record out of reach.
  std::string_view identifier;
  std::string_view package_name;
  std::string_view package_description;
  std::string_view package_authors;
  std::vector<WindowDescription> configured_windows;
  // Build-time paths: the folder whose files are embedded, and the installer's icons.
  std::string_view frontend_dist;
  std::vector<std::string_view> bundle_icons;
  WindowIcon default_window_icon;

  // The shell adds the script hashes to this policy for the pages it serves (response_policy),
  // freezes no prototype and gives pages no global object of its own: pages reach native code only
  // through the invoke bridge.
  std::string content_security_policy;
  bool shell_may_extend_policy;
  bool freeze_object_prototype;
  bool global_shell_api;
  std::vector<std::string_view> capabilities;
  // The update service's settings: {"updater":{"endpoints":[feed],"installMode","publicKey"}}.
  nlohmann::json plugin_settings;

  const AssetTable* asset_table;
  std::vector<Permission> permission_manifest;
  ResolvedGrants resolved_grants;
};

// Built once at start-up from the embedded files' table, which outlives the record.
CompiledConfig generated_context(const AssetTable& asset_table);

}  // namespace kivo::config
