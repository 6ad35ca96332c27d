#include "wallet/cancel_all.hpp"

#include <utility>

#include "wallet/wallet_message.hpp"

namespace kivo::wallet {

void cancel_pending_wallet_requests(Broker& broker) {
  // Raised before the lock, so an answer that arrives before the drain below already sees the new
  // epoch and is cancelled, as the drain would have done.
  const std::uint64_t new_epoch = broker.epoch.fetch_add(1) + 1;
  auto state = broker.lock_state();
  auto pending = std::exchange(state->pending_requests, {});
  for (auto& entry : pending)
    (void)std::move(entry.second.reply_sender).send(std::unexpected(wallet_cancelled_error()));
  // Sent under the state lock, so no request's recording and its message are ever split by it.
  if (state->wallet_channel)
    (void)send_wallet_message(*state->wallet_channel, cancel_message_id, new_epoch, "cancel", "[]");
}

}  // namespace kivo::wallet
