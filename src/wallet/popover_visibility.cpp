#include "wallet/popover_visibility.hpp"

#include "wallet/broker.hpp"
#include "wallet/desktop_event.hpp"
#include "window_layout/window_layout.hpp"

namespace kivo::wallet {
namespace {

// The market page is seen when the popover is not over it and its window has the focus.
bool market_page_seen(const shell::WebView& popover, bool popover_visible) {
  if (popover_visible)
    return false;
  auto window = popover.host_window();
  return window && window->is_focused().value_or(false);
}

// The market page under a shown popover must not draw over it or take the keys typed into it; a
// market view that is gone has nothing left to show.
void cover_market_page(shell::App& app, bool covered) {
  if (auto market = app.find_web_view("market"))
    (void)market->set_covered(covered);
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
  cover_market_page(app, false);
  auto window = popover.host_window();
  if (!window || !window->set_capture_excluded(false))
    return std::unexpected(wallet_cancelled_error());
  if (auto market = app.find_web_view("market"))
    (void)market->focus();
  return {};
}

}  // namespace

WalletResult<void> set_popover_visible(shell::App& app, shell::WebView& popover, bool visible) {
  app.state<Broker>().lock_state()->popover_visible = visible;
  layout_market_and_banner(app);
  // Before the market page hears that it is not seen, so that nothing it opens on the news shows.
  if (visible)
    cover_market_page(app, true);
  emit_desktop_event(app, "visibilityChanged", market_page_seen(popover, visible));
  return visible ? show_popover(popover) : hide_popover(app, popover);
}

}  // namespace kivo::wallet
