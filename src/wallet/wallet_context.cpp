#include <utility>

#include "wallet/callers.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {
namespace {

// Whether the wallet page may go on serving the market page now: the market page is on an allowed
// address in a window the user sees and works in, and no update is about to restart the program.
bool market_page_active(shell::App& app, Broker& broker) {
  auto market = app.find_web_view("market");
  if (!market || !require_market_caller(*market))
    return false;
  auto window = market->host_window();
  if (!window || window->is_minimized().value_or(true) || !window->is_focused().value_or(false))
    return false;
  return !broker.lock_state()->update_installing;
}

}  // namespace

WalletResult<json::Value> wallet_context(const CommandCaller& caller, Broker& broker) {
  if (auto allowed = require_local_wallet_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return std::unexpected(std::move(allowed.error()));
  // Values write their keys in byte order, which is also the order of this answer: active, epoch.
  json::Value answer = json::Value::object();
  answer["active"] = market_page_active(caller.app, broker);
  answer["epoch"] = broker.epoch.load();
  return answer;
}

}  // namespace kivo::wallet
