/*
 * Checks which web view calls a wallet command by its label and the address of the page it shows,
 * answering an error before any wallet work runs.
 */
#include "wallet/callers.hpp"

#include "policy/allow_lists.hpp"

namespace kivo::wallet {

WalletResult<void> require_local_wallet_caller(const shell::WebView& caller,
                                               const shell::LocalOrigin& local_origin) {
  auto page = caller.current_url();
  // A view with no current address is answered as cancelled rather than refused.
  if (!page)
    return std::unexpected(wallet_cancelled_error());
  const bool scheme_allowed =
      page->scheme == "http" || page->scheme == "https" || page->scheme == local_origin.scheme;
  const bool host_allowed =
      page->host && (*page->host == "localhost" || *page->host == local_origin.host);
  // Label, scheme, host and exact path must all match; port, query and fragment are never
  // examined.
  if (caller.label() != "wallet" || !scheme_allowed || !host_allowed ||
      page->path != "/wallet.html")
    return std::unexpected(WalletError::make("Only the local wallet may use this command."));
  return {};
}

WalletResult<void> require_market_caller(const shell::WebView& caller) {
  if (caller.label() != "market")
    return std::unexpected(wallet_cancelled_error());
  auto page = caller.current_url();
  if (!page || !is_allowed_market_url(*page))
    return std::unexpected(wallet_cancelled_error());
  return {};
}

}  // namespace kivo::wallet
