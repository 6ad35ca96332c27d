#include <memory>

#include "shell/runtime/runtime.hpp"
#include "wallet/callers.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {
namespace {

// The whole window is affected, the market page included.
WalletResult<void> set_protection(shell::App& app, const shell::WebView& caller,
                                  bool is_protected) {
  if (auto allowed = require_local_wallet_caller(caller, app.local_origin()); !allowed)
    return allowed;
  auto window = caller.host_window();
  if (!window || !window->set_capture_excluded(is_protected))
    return std::unexpected(wallet_cancelled_error());
  return {};
}

}  // namespace

shell::Task<WalletResult<void>> wallet_protection(const CommandCaller& caller, bool is_protected) {
  shell::App& app = caller.app;
  const std::shared_ptr<shell::WebView> view = caller.web_view;
  // The work captures by reference only: GCC 12 may destroy a temporary of a co_await expression
  // twice, which a closure owning a web view would not survive.
  co_return co_await app.runtime().on_ui([&] { return set_protection(app, *view, is_protected); });
}

}  // namespace kivo::wallet
