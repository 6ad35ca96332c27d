#include "updates/offer_rule.hpp"

#include <string>

namespace kivo::updates {

bool is_acceptable_download_url(const Url& url, std::string_view version,
                                std::string_view content_delivery_host) {
  // The parser already lowered scheme and host and dropped a default port.
  if (url.scheme != "https")
    return false;
  if (!url.host || *url.host != content_delivery_host)
    return false;
  if (url.port)
    return false;
  if (!url.username.empty() || !url.password.empty())
    return false;
  if (url.query || url.fragment)
    return false;
  // Byte prefix on the serialized path: "1.2.3/" passes, "1.2.30/" and a bare "1.2.3" do not.
  const std::string folder = "/quessel/desktop/" + std::string(version) + "/";
  return url.path.starts_with(folder);
}

}  // namespace kivo::updates
