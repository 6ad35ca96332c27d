// Cancel-all: every request that still waits for its answer is cancelled, the broker moves to a
// new epoch and the wallet page is told so. Runs on the UI thread (market hooks, window events,
// wallet_cancel) and on workers (kivo_navigate, kivo_disconnect).
#pragma once

#include "wallet/broker.hpp"

namespace kivo::wallet {

// Never fails: replies whose request is gone and a cancel message the page cannot take are dropped.
void cancel_pending_wallet_requests(Broker& broker);

}  // namespace kivo::wallet
