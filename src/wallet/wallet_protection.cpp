#include "wallet/callers.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {

// The whole window is affected, the market page included.
WalletResult<void> wallet_protection(const CommandCaller& caller, bool is_protected) {
  const shell::WebView& view = *caller.web_view;
  if (auto allowed = require_local_wallet_caller(view, caller.app.local_origin()); !allowed)
    return allowed;
  auto window = view.host_window();
  if (!window || !window->set_capture_excluded(is_protected))
    return std::unexpected(wallet_cancelled_error());
  return {};
}

}  // namespace kivo::wallet
