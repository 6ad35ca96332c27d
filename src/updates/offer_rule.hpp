// Which download URLs an update offer may name: HTTPS on the content-delivery host, no port, no
// user, no query or fragment, and a path under the offered version's own folder.
#pragma once

#include <string_view>

#include "url/url.hpp"

namespace kivo::updates {

bool is_acceptable_download_url(const Url& url, std::string_view version,
                                std::string_view content_delivery_host);

}  // namespace kivo::updates
