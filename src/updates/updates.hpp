// The application update state: one object for the run, registered as shared state. The update
// check records an offer here, the banner page mirrors current_status, and the layout reads whether
// the banner may be shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/page_channel.hpp"
#include "shell/runtime/clock.hpp"
#include "url/url.hpp"
#include "wallet/guarded.hpp"

namespace kivo::updates {

// An update the feed offered and the check accepted.
struct UpdateOffer {
  std::string version;
  Url download_url;
  std::string signature;
  std::optional<shell::Duration> download_time_limit;
};

// What the banner shows: phase "", "available", "downloading", "waiting", "installing" or "error".
struct UpdateStatus {
  std::string version;
  std::string phase;
  std::optional<std::uint8_t> progress;  // 0..100 when the download length is known
  std::string message;
};

class Updates {
 public:
  struct State {
    // The accepted offer; replaced by each offer a later check records, never cleared.
    std::optional<UpdateOffer> pending_update;
    UpdateStatus current_status;
    // Replaced by each registration of a banner page, never cleared.
    std::shared_ptr<shell::PageChannel> banner_channel;
    bool dismissed = false;
    bool install_running = false;
  };

  // The Updates lock: held for short reads and writes and for sending a status on banner_channel,
  // never across a wait, and never together with the broker's state lock.
  Guarded<State>::Locked lock_state() { return state_.lock(); }

 private:
  Guarded<State> state_;
};

}  // namespace kivo::updates
