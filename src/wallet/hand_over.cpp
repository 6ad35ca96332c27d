#include "wallet/hand_over.hpp"

#include <utility>

#include "wallet/wallet_message.hpp"

namespace kivo::wallet {

WalletError restarting_for_update_error() {
  return WalletError::make("kivo.stall is restarting to finish an update.");
}

// Recording and message share the critical section, so messages reach the wallet page in
// recording order and no cancel message falls between a recording and its message.
WalletResult<void> hand_over_request(Broker& broker, std::uint64_t id, std::uint64_t epoch,
                                     std::string_view method, std::string_view params_text,
                                     shell::OneShotSender<WalletReply> reply_sender) {
  auto state = broker.lock_state();
  if (state->update_installing)
    return std::unexpected(restarting_for_update_error());
  if (state->pending_requests.size() >= max_wallet_requests ||
      state->in_flight_ids.size() >= max_wallet_requests)
    return std::unexpected(WalletError::make("Too many wallet requests."));
  if (!state->wallet_channel)
    return std::unexpected(wallet_cancelled_error());
  state->pending_requests.emplace(id, PendingRequest{epoch, std::move(reply_sender)});
  state->in_flight_ids.insert(id);
  if (!send_wallet_message(*state->wallet_channel, id, epoch, method, params_text)) {
    state->pending_requests.erase(id);
    state->in_flight_ids.erase(id);
    return std::unexpected(wallet_cancelled_error());
  }
  return {};
}

}  // namespace kivo::wallet
