/*
 * Builds the local pages' Content-Security-Policy text from build-setting hosts and script hashes,
 * and decides for each served path whether that policy applies.
 */
#include "config/content_security_policy.hpp"

#include <array>

#include "kivo/build_settings.hpp"

namespace kivo::config {
namespace {

std::string https_origin(std::string_view host) {
  return "https://" + std::string(host);
}

}  // namespace

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  using namespace build_settings;
  std::string script_sources = "script-src 'self'";
  // Each hash is appended after a space: two hashes H1 and H2 give "script-src 'self' H1 H2", and
  // an empty span leaves only 'self'.
  for (std::string_view hash : script_hashes) {
    script_sources.append(" ").append(hash);
  }
  const std::array<std::string, 9> directives = {
      "default-src 'self'",
      script_sources,
      "style-src 'self'",
      "img-src 'self' data: " + https_origin(image_cdn_host) + " " + https_origin(api_host) + " " +
          https_origin(social_image_host),
      "connect-src " + std::string(ipc_scheme_source) + " " + https_origin(rpc_host) + " " +
          https_origin(api_host),
      "object-src 'none'",
      "frame-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
  };
  std::string policy;
  for (const std::string& directive : directives) {
    // A separator goes before every directive except the first, so the policy never starts or ends
    // with "; ".
    if (!policy.empty()) {
      policy += "; ";
    }
    policy += directive;
  }
  return policy;
}

std::optional<std::string> response_policy(const AssetTable& table, std::string_view path) {
  // The suffix match is case-sensitive, so a path ending in ".HTML" gets no policy.
  if (!path.ends_with(".html")) {
    return std::nullopt;
  }
  return content_security_policy(hashes_of_page(table, path));
}

}  // namespace kivo::config
