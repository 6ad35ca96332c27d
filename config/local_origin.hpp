// The origin on which the shell serves the embedded pages, e.g. "kivo://localhost/wallet.html".
#pragma once

#include <string_view>

#include "url/url.hpp"

namespace kivo::config {

inline constexpr std::string_view local_origin_scheme = "kivo";
inline constexpr std::string_view local_origin_host = "localhost";

// Same origin: scheme, host and (no) port.
inline bool is_local_origin(const Url& url) {
  return url.scheme == local_origin_scheme && url.host == local_origin_host && !url.port;
}

}  // namespace kivo::config
