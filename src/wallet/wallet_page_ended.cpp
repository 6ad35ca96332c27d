#include "wallet/wallet_page_ended.hpp"

#include <utility>

#include "wallet/broker.hpp"
#include "wallet/popover.hpp"
#include "wallet/popover_visibility.hpp"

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
  // A popover without its page would cover the market with nothing. A shown one is hidden as the
  // page itself would hide it, so that the market page learns it is seen again and the capture
  // exclusion of the page's secret panes ends with them.
  if (was_visible)
    (void)set_popover_visible(app, popover, false);
  else
    (void)popover.hide();
  reload_paced(app, pacer, popover.label(), wallet_page_url(app));
}

}  // namespace kivo::wallet
