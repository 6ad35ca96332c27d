#include "wallet/wallet_page_ended.hpp"

#include <utility>

#include "updates/layout.hpp"
#include "wallet/broker.hpp"
#include "wallet/popover.hpp"

namespace kivo::wallet {

void on_wallet_page_ended(shell::App& app, shell::WebView& popover, Pacer& pacer) {
  Broker& broker = app.state<Broker>();
  // Raised first, as by a cancel-all: a request between its wait for the page and its hand-over
  // is cancelled instead of going to a page that no longer exists.
  broker.epoch.fetch_add(1);
  bool was_visible = false;
  {
    auto state = broker.lock_state();
    for (auto& entry : std::exchange(state->pending_requests, {}))
      (void)std::move(entry.second.reply_sender).send(std::unexpected(wallet_cancelled_error()));
    state->in_flight_ids.clear();
    state->wallet_channel.reset();
    // The page loaded below clears it when it registers.
    state->popover_opening = true;
    was_visible = std::exchange(state->popover_visible, false);
  }
  // A popover without its page would cover the market with nothing.
  (void)popover.hide();
  if (was_visible) {
    updates::layout_market_and_banner(app);
    if (auto market = app.find_web_view("market"))
      (void)market->focus();
  }
  reload_paced(app, pacer, popover.label(), wallet_page_url(app));
}

}  // namespace kivo::wallet
