// The wallet popover's navigation filter: it may only ever show the local wallet page.
#pragma once

#include <string_view>

#include "url/url.hpp"

namespace kivo {

// "/wallet.html" on the shell's local page host (or localhost); port, query and fragment do not
// matter.
bool is_local_wallet_page(const Url& url, std::string_view local_host);

}  // namespace kivo
