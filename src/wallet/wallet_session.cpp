#include "policy/allow_lists.hpp"
#include "wallet/callers.hpp"
#include "wallet/desktop_event.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {

WalletResult<void> wallet_session(const CommandCaller& caller, Broker& /*broker*/,
                                  std::optional<std::string> address, bool connected) {
  shell::App& app = caller.app;
  if (auto allowed = require_local_wallet_caller(*caller.web_view, app.local_origin()); !allowed)
    return allowed;
  if (address && !is_wallet_address(*address))
    return std::unexpected(WalletError::make("Invalid address."));
  json::Value accounts = json::Value::array();
  // The address goes out as the wallet page wrote it, its letter case kept.
  if (connected && address)
    accounts.push_back(*address);
  emit_desktop_event(app, "accountsChanged", accounts);
  return {};
}

}  // namespace kivo::wallet
