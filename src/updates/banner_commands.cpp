/*
 * Commands for the update banner page. Each checks the caller first, then reads or changes the
 * shared update state under its lock.
 */
#include "updates/banner_commands.hpp"

#include "updates/banner_page.hpp"
#include "updates/update_status.hpp"
#include "window_layout/window_layout.hpp"

namespace kivo::updates {

WalletError update_in_progress_error() {
  return WalletError::make("An update is already in progress.");
}

WalletResult<shell::JsonText> update_ready(const CommandCaller& caller, Updates& updates,
                                           std::shared_ptr<shell::PageChannel> channel) {
  // A refused caller's channel is dropped with this frame.
  if (auto allowed = require_update_banner_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return std::unexpected(allowed.error());
  // The status is copied under the lock and written out after the lock is released.
  UpdateStatus status;
  {
    auto state = updates.lock_state();
    state->banner_channel = std::move(channel);
    status = state->current_status;
  }
  return shell::JsonText{serialize_update_status(status)};
}

WalletResult<void> update_dismiss(const CommandCaller& caller, Updates& updates) {
  if (auto allowed = require_update_banner_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return allowed;
  {
    // The lock is held only for the check and the flag; the block ends it before the relayout and
    // focus below.
    auto state = updates.lock_state();
    if (state->install_running)
      return std::unexpected(update_in_progress_error());
    state->dismissed = true;
  }
  layout_market_and_banner(caller.app);
  // A failed focus does not fail the dismissal.
  if (auto market = caller.app.find_web_view("market"))
    (void)market->focus();
  return {};
}

}  // namespace kivo::updates
