// The navigation filter of the wallet popover: it may only ever show the local wallet page.
#pragma once

#include <string_view>

#include "url/url.hpp"

namespace kivo::wallet {

// True for "/wallet.html" on the shell's local page host or on "localhost"; scheme, port, query
// and fragment are not looked at.
bool is_local_wallet_page(const Url& url, std::string_view local_page_host);

}  // namespace kivo::wallet
