#include <memory>

#include "shell/runtime/runtime.hpp"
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

WalletResult<json::Value> context(shell::App& app, const shell::WebView& caller, Broker& broker) {
  if (auto allowed = require_local_wallet_caller(caller, app.local_origin()); !allowed)
    return std::unexpected(std::move(allowed.error()));
  // Values write their keys in byte order, which is also the order of this answer: active, epoch.
  json::Value answer = json::Value::object();
  answer["active"] = market_page_active(app, broker);
  answer["epoch"] = broker.epoch.load();
  return answer;
}

}  // namespace

shell::Task<WalletResult<json::Value>> wallet_context(const CommandCaller& caller, Broker& broker) {
  shell::App& app = caller.app;
  const std::shared_ptr<shell::WebView> view = caller.web_view;
  // The work captures by reference only: GCC 12 may destroy a temporary of a co_await expression
  // twice, which a closure owning a web view would not survive.
  co_return co_await app.runtime().on_ui([&] { return context(app, *view, broker); });
}

}  // namespace kivo::wallet
