/*
 * Implements the commands the wallet page calls back with: registering its channel, answering one
 * pending request, reporting an id finished and cancelling everything pending. Each first checks
 * that the caller is the local wallet page, then changes the broker state under its lock.
 */
#include "wallet/wallet_replies.hpp"

#include <utility>

#include "wallet/callers.hpp"
#include "wallet/cancel_all.hpp"

namespace kivo::wallet {

WalletResult<void> wallet_ready(const CommandCaller& caller, Broker& broker,
                                std::shared_ptr<shell::PageChannel> channel) {
  if (auto allowed = require_local_wallet_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return allowed;
  {
    auto state = broker.lock_state();
    state->wallet_channel = std::move(channel);
    // Registration ends the opening state that on_wallet_page_ended sets, since the new page can
    // now take requests.
    state->popover_opening = false;
    // Every id in flight was handed to an earlier page, which can no longer report it: kept, it
    // would count against the request limit and block an update install for the rest of the run.
    state->in_flight_ids.clear();
  }
  // Wakes the waiters after the lock's scope has closed, so the woken requests can take the state
  // lock without waiting on this one.
  broker.ready_signal.wake_all();
  return {};
}

WalletResult<void> resolve_wallet_request(const CommandCaller& caller, Broker& broker,
                                          std::uint64_t id, std::uint64_t epoch,
                                          std::optional<json::Value> result,
                                          std::optional<WalletError> failure) {
  if (auto allowed = require_local_wallet_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return allowed;
  auto state = broker.lock_state();
  // Extracting removes the entry, so an unknown id or one already answered returns success and
  // sends nothing.
  auto entry = state->pending_requests.extract(id);
  if (entry.empty())
    return {};
  PendingRequest& request = entry.mapped();
  WalletReply reply = std::unexpected(wallet_cancelled_error());
  // The answer counts only if its epoch matches both the request's epoch and the current one. For
  // example, a request made at epoch 3 and answered after a cancel-all raised the epoch to 4 gets
  // the cancel error.
  if (epoch == request.epoch && epoch == broker.epoch.load()) {
    if (failure)
      reply = std::unexpected(std::move(*failure));
    else
      reply = std::move(result).value_or(nullptr);
  }
  (void)std::move(request.reply_sender).send(std::move(reply));
  return {};
}

WalletResult<void> wallet_finished(const CommandCaller& caller, Broker& broker, std::uint64_t id) {
  if (auto allowed = require_local_wallet_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return allowed;
  // Erasing an unknown id has no effect.
  broker.lock_state()->in_flight_ids.erase(id);
  return {};
}

WalletResult<void> wallet_cancel(const CommandCaller& caller, Broker& broker) {
  if (auto allowed = require_local_wallet_caller(*caller.web_view, caller.app.local_origin());
      !allowed)
    return allowed;
  cancel_pending_wallet_requests(broker);
  return {};
}

}  // namespace kivo::wallet
