#include "updates/layout.hpp"
#include "wallet/callers.hpp"
#include "wallet/desktop_event.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {
namespace {

// The market page is seen when the popover is not over it and its window has the focus.
bool market_page_seen(const shell::WebView& caller, bool popover_visible) {
  if (popover_visible)
    return false;
  auto window = caller.host_window();
  return window && window->is_focused().value_or(false);
}

WalletResult<void> show_popover(shell::WebView& popover) {
  if (!popover.show() || !popover.focus())
    return std::unexpected(wallet_cancelled_error());
  return {};
}

// A hidden popover needs no capture protection, whatever wallet_protection said before.
WalletResult<void> hide_popover(shell::App& app, shell::WebView& popover) {
  if (!popover.hide())
    return std::unexpected(wallet_cancelled_error());
  auto window = popover.host_window();
  if (!window || !window->set_capture_excluded(false))
    return std::unexpected(wallet_cancelled_error());
  if (auto market = app.find_web_view("market"))
    (void)market->focus();
  return {};
}

}  // namespace

WalletResult<void> wallet_visible(const CommandCaller& caller, bool visible) {
  shell::App& app = caller.app;
  shell::WebView& view = *caller.web_view;
  if (auto allowed = require_local_wallet_caller(view, app.local_origin()); !allowed)
    return allowed;
  app.state<Broker>().lock_state()->popover_visible = visible;
  updates::layout_market_and_banner(app);
  emit_desktop_event(app, "visibilityChanged", market_page_seen(view, visible));
  return visible ? show_popover(view) : hide_popover(app, view);
}

}  // namespace kivo::wallet
