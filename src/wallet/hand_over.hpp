// The hand-over of a forwarded request to the wallet page: its recording in the broker and its
// message, in one critical section of the state lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "command/wallet_error.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet {

// Counts replies awaited and ids the wallet page still works on, each on its own.
inline constexpr std::size_t max_wallet_requests = 32;

WalletError restarting_for_update_error();

// Refused while an update installs, at the request limits, or without a wallet page; a message
// the page cannot take is withdrawn together with its recording and answered as cancelled.
WalletResult<void> hand_over_request(Broker& broker, std::uint64_t id, std::uint64_t epoch,
                                     std::string_view method, std::string_view params_text,
                                     shell::OneShotSender<WalletReply> reply_sender);

}  // namespace kivo::wallet
