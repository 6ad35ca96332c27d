// The one writer of UpdateStatus and the status changes of an install.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updates/updates.hpp"

namespace kivo::updates {

// {"version","phase","progress","message"}, in that order, compact; progress a number or null.
std::string serialize_update_status(const UpdateStatus& status);

// Sends the status to the banner page when one is registered; a failed send is ignored. Called with
// the Updates lock held, so that pages see statuses in the order they were stored.
void send_status_to_banner(const Updates::State& state);

// Replaces phase, progress and message (the version stays) and sends the whole status to the
// banner page, all under the Updates lock. Safe from any thread.
void set_update_status(Updates& updates, std::string_view phase,
                       std::optional<std::uint8_t> progress, std::string_view message);

}  // namespace kivo::updates
