#include "policy/wallet_page.hpp"

namespace kivo {

// Scheme, port, query and fragment are never compared.
bool is_local_wallet_page(const Url& url, std::string_view local_host) {
  return (url.host == local_host || url.host == "localhost") && url.path == "/wallet.html";
}

}  // namespace kivo
