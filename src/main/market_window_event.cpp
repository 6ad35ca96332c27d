#include "main/market_window_event.hpp"

#include <cstdlib>

#include "json/json.hpp"
#include "wallet/broker.hpp"
#include "wallet/cancel_all.hpp"
#include "wallet/desktop_event.hpp"
#include "wallet/popover.hpp"
#include "wallet/storage_commands.hpp"
#include "window_layout/window_layout.hpp"

namespace kivo {
namespace {

// The popover covers the whole client area whether it is shown or hidden; a failed read or
// placement leaves it where it was.
void cover_window_with_popover(shell::App& app) {
  auto popover = app.find_web_view(wallet::popover_label);
  auto window = app.find_window("market");
  if (!popover || !window)
    return;
  if (auto size = window->inner_size())
    (void)popover->place(shell::PhysicalRect{0, 0, size->width, size->height});
}

// Seen by the user: not minimized, visible, focused, and not under the popover. A question the
// window cannot answer counts against it.
bool market_page_seen(shell::App& app, const shell::Window* window) {
  if (window == nullptr || window->is_minimized().value_or(true) ||
      !window->is_visible().value_or(false) || !window->is_focused().value_or(false))
    return false;
  return !app.state<wallet::Broker>().lock_state()->popover_visible;
}

// The credential store's unlock prompt takes the focus for the wallet's own read or write; the
// request behind it goes on once the user has answered the prompt, and the window manager gives the
// focus back a moment later. Whether a focus loss went to that prompt.
bool note_unlock_prompt_focus(shell::App& app, bool focused) {
  const auto* storage = app.states().find<wallet::StorageService>();
  const bool lent = !focused && storage != nullptr && storage->storage().credential_store_in_use();
  auto& broker = app.state<wallet::Broker>();
  broker.lock_state()->focus_with_unlock_prompt = lent;
  if (focused)
    broker.focus_signal.wake_all();
  return lent;
}

void lay_out_and_report(shell::App& app, bool focus_lost) {
  layout_market_and_banner(app);
  cover_window_with_popover(app);
  auto& broker = app.state<wallet::Broker>();
  // Leaving the window ends the requests waiting for the user's review.
  if (focus_lost)
    wallet::cancel_pending_wallet_requests(broker);
  auto market = app.find_web_view("market");
  if (!market)
    return;
  const auto window = market->host_window();
  wallet::emit_desktop_event(app, "visibilityChanged",
                             json::Value(market_page_seen(app, window.get())));
  // Nobody can review a request in a minimized window.
  if (window == nullptr || window->is_minimized().value_or(true))
    wallet::cancel_pending_wallet_requests(broker);
}

void decide_close(shell::App& app, shell::CloseRequest& request) {
  auto& broker = app.state<wallet::Broker>();
  // An installer is about to replace the program: closing now could cut the hand-over short.
  if (broker.lock_state()->update_installing) {
    request.refuse();
    return;
  }
  wallet::cancel_pending_wallet_requests(broker);
  if (app.exit(0))
    return;
  app.clean_up_before_exit();
  std::_Exit(0);
}

}  // namespace

void on_market_window_event(shell::App& app, const shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEventKind::resized:
      lay_out_and_report(app, false);
      return;
    case shell::WindowEventKind::focus_changed: {
      const bool lent_to_prompt = note_unlock_prompt_focus(app, event.focused);
      lay_out_and_report(app, !event.focused && !lent_to_prompt);
      return;
    }
    case shell::WindowEventKind::close_requested:
      if (event.close_request != nullptr)
        decide_close(app, *event.close_request);
      return;
    case shell::WindowEventKind::moved:
    case shell::WindowEventKind::scale_factor_changed:
    case shell::WindowEventKind::theme_changed:
    case shell::WindowEventKind::file_dropped:
    case shell::WindowEventKind::destroyed:
      return;
  }
}

}  // namespace kivo
