/*
 * Assembles the program's compiled-in configuration record from build settings, the capability and
 * permission definitions, and the embedded files' table. The capabilities and the permission
 * manifest are first resolved into grants. The record then takes the capabilities' identifiers,
 * the manifest and the grants. Its policy is the base policy with no script hashes.
 */
#include <string>

#include "config/compiled_config.hpp"
#include "config/content_security_policy.hpp"
#include "kivo/build_settings.hpp"

namespace kivo::config {
namespace {

nlohmann::json update_service_settings() {
  // The feed address is the CDN host from the build settings followed by a fixed path for the
  // stable desktop channel.
  const std::string feed =
      "https://" + std::string(build_settings::cdn_host) + "/quessel/desktop/stable/latest.json";
  // Gives the nested shape
  // {"updater":{"endpoints":[feed],"installMode":"passive","publicKey":key}}, with the feed as a
  // one-element array.
  return {{"updater",
           {{"endpoints", {feed}},
            {"installMode", "passive"},
            {"publicKey", build_settings::update_public_key}}}};
}

// Keeps only each capability's identifier, in the same order as the definitions.
std::vector<std::string_view> identifiers_of(const std::vector<Capability>& capabilities) {
  std::vector<std::string_view> identifiers;
  for (const Capability& capability : capabilities) {
    identifiers.push_back(capability.identifier);
  }
  return identifiers;
}

}  // namespace

CompiledConfig generated_context(const AssetTable& asset_table) {
  const std::vector<Capability> capabilities = capability_definitions();
  std::vector<Permission> manifest = permission_manifest();
  // Grants are resolved here, before `manifest` is moved into the record below; after the move,
  // `manifest` is empty.
  ResolvedGrants grants = resolve_grants(capabilities, manifest);
  // Designated initializers must follow the members' declaration order in CompiledConfig, so a
  // reordered field here fails to compile.
  return CompiledConfig{
      .product_name = "kivo.stall",
      .app_version = {build_settings::version_major, build_settings::version_minor,
                      build_settings::version_patch, "", ""},
      .identifier = "com.kivostall.desktop",
      .package_name = "kivostall-desktop",
      .package_description = "kivo.stall desktop shell and local wallet",
      .package_authors = "",
      .configured_windows = {},
      .frontend_dist = "../dist",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/256x256.png",
                       "icons/icon.icns", "icons/icon.ico"},
      .default_window_icon = default_window_icon(),
      .content_security_policy = content_security_policy(),
      .shell_may_extend_policy = true,
      .freeze_object_prototype = false,
      .global_shell_api = false,
      .capabilities = identifiers_of(capabilities),
      .plugin_settings = update_service_settings(),
      .asset_table = &asset_table,
      .permission_manifest = std::move(manifest),
      .resolved_grants = std::move(grants),
  };
}

}  // namespace kivo::config
