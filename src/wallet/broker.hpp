// The request broker's shared state: one object for the whole run, registered as shared state and
// found by type by every command that touches a wallet request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "command/wallet_error.hpp"
#include "json/json.hpp"
#include "shell/page_channel.hpp"
#include "shell/runtime/one_shot.hpp"
#include "shell/runtime/wake_signal.hpp"
#include "wallet/guarded.hpp"

namespace kivo::wallet {

// What a waiting wallet_request receives: the wallet page's result or its refusal.
using WalletReply = WalletResult<json::Value>;

// The reply slot of one recorded request. Whoever removes it from pending_requests uses or drops
// the sender; a dropped sender ends the wait without an answer.
struct PendingRequest {
  std::uint64_t epoch = 0;
  shell::OneShotSender<WalletReply> reply_sender;
};

class Broker {
 public:
  // Everything the state lock guards.
  struct State {
    std::unordered_map<std::uint64_t, PendingRequest> pending_requests;
    // Ids handed to the wallet page that it has not reported finished yet.
    std::unordered_set<std::uint64_t> in_flight_ids;
    // Replaced by every registration of a wallet page, never cleared.
    std::shared_ptr<shell::PageChannel> wallet_channel;
    bool popover_opening = false;
    bool popover_visible = false;
    bool update_installing = false;
    // The window lost the focus to the credential store's unlock prompt and has not had it back
    // since: the prompt was shown for the wallet's own read or write, so leaving the window for it
    // is not the user leaving.
    bool focus_with_unlock_prompt = false;
  };

  // The state lock: held only for map, set and flag operations and for queueing a message to the
  // wallet page, never across a wait.
  Guarded<State>::Locked lock_state() { return state_.lock(); }

  // Wakes every request that waits for the wallet page to register; later waiters miss it.
  shell::WakeSignal ready_signal;
  // Wakes every waiter when the market window gets the focus.
  shell::WakeSignal focus_signal;
  // Raised by one at every cancel-all; a request or answer of an older epoch is cancelled.
  std::atomic<std::uint64_t> epoch{0};
  // Request ids are the values after an increment: the first is 1, none is used twice in a run.
  std::atomic<std::uint64_t> next_request_id{0};
  // Serialises the wallet's storage operations process-wide; it guards no data of its own. Taken
  // only by synchronous code that keeps it on one thread, and after the state lock when both are
  // needed.
  std::mutex storage_lock;

 private:
  Guarded<State> state_;
};

}  // namespace kivo::wallet
