/*
 * Shows or hides the wallet popover, refusing any caller that is not the local wallet page before
 * the visibility changes.
 */
#include "wallet/callers.hpp"
#include "wallet/popover_commands.hpp"
#include "wallet/popover_visibility.hpp"

namespace kivo::wallet {

WalletResult<void> wallet_visible(const CommandCaller& caller, bool visible) {
  shell::WebView& view = *caller.web_view;
  if (auto allowed = require_local_wallet_caller(view, caller.app.local_origin()); !allowed)
    return allowed;
  return set_popover_visible(caller.app, view, visible);
}

}  // namespace kivo::wallet
