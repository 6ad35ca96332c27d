/*
 * Turns the compiled configuration into the shell's three policy callbacks. Each callback holds
 * its own copy of the shared pointer, so the configuration lives as long as any of them.
 */
#include "main/shell_policy.hpp"

#include "config/content_security_policy.hpp"
#include "config/permissions.hpp"

namespace kivo {

shell::ShellPolicy shell_policy(std::shared_ptr<const config::CompiledConfig> config) {
  shell::ShellPolicy policy;
  policy.asset = [config](std::string_view path) -> std::optional<std::string> {
    const config::Asset* asset = config::find_asset(*config->asset_table, path);
    // A path absent from the asset table gives none.
    return asset != nullptr ? config::decompress(*asset) : std::nullopt;
  };
  policy.content_security_policy = [config](std::string_view path) {
    // A path with no policy gets an empty string.
    return config::response_policy(*config->asset_table, path).value_or(std::string());
  };
  policy.grant_allows = [config](std::string_view command, std::string_view web_view,
                                 const Url& page) {
    return config::is_invocation_granted(config->resolved_grants, command, web_view, page);
  };
  return policy;
}

shell::WindowIcon shell_window_icon(const config::WindowIcon& icon) {
  // Width and height are narrowed to int, and the RGBA bytes are copied into a vector the shell
  // owns.
  return shell::WindowIcon{static_cast<int>(icon.width), static_cast<int>(icon.height),
                           std::vector<unsigned char>(icon.rgba.begin(), icon.rgba.end())};
}

}  // namespace kivo
