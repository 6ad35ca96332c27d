/*
 * Accepts a URL by its host, one of two names, and its exact path.
 */
#include "wallet/local_wallet_page.hpp"

namespace kivo::wallet {

bool is_local_wallet_page(const Url& url, std::string_view local_page_host) {
  return url.host && (*url.host == local_page_host || *url.host == "localhost") &&
         url.path == "/wallet.html";
}

}  // namespace kivo::wallet
