#include <chrono>
#include <memory>

#include "shell/runtime/runtime.hpp"
#include "wallet/callers.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {
namespace {

// How long the focus may take to come back from the credential store's unlock prompt before the
// window counts as left. The page asks right after the store has answered, often before the window
// manager has given the focus back from the closed prompt.
constexpr shell::Duration unlock_prompt_focus_return = std::chrono::seconds(2);

bool focus_due_back_from_unlock_prompt(shell::App& app, Broker& broker) {
  auto market = app.find_web_view("market");
  auto window = market ? market->host_window() : nullptr;
  return window && !window->is_focused().value_or(false) &&
         broker.lock_state()->focus_with_unlock_prompt;
}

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
  shell::Runtime& runtime = app.runtime();
  // The waiter is registered before the focus is looked at, so a return in between is not missed.
  auto focus_returned = broker.focus_signal.register_waiter();
  // The work captures by reference only: GCC 12 may destroy a temporary of a co_await expression
  // twice, which a closure owning a web view would not survive.
  if (co_await runtime.on_ui([&] { return focus_due_back_from_unlock_prompt(app, broker); }))
    (void)co_await focus_returned.wait_until(runtime,
                                             runtime.clock().now() + unlock_prompt_focus_return);
  co_return co_await runtime.on_ui([&] { return context(app, *view, broker); });
}

}  // namespace kivo::wallet
