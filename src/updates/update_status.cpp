/*
 * Serialises the banner's status as JSON and sends it over the registered page channel;
 * set_update_status writes the fields and sends within one Updates lock.
 */
#include "updates/update_status.hpp"

#include "json/json.hpp"

namespace kivo::updates {

std::string serialize_update_status(const UpdateStatus& status) {
  const json::Value version = status.version;
  const json::Value phase = status.phase;
  // No progress becomes JSON null; a value is widened to unsigned before it becomes a number.
  const json::Value progress =
      status.progress ? json::Value(static_cast<unsigned>(*status.progress)) : json::Value();
  const json::Value message = status.message;
  return json::write_fields(
      {{"version", version}, {"phase", phase}, {"progress", progress}, {"message", message}});
}

void send_status_to_banner(const Updates::State& state) {
  if (state.banner_channel)
    (void)state.banner_channel->send(serialize_update_status(state.current_status));
}

void set_update_status(Updates& updates, std::string_view phase,
                       std::optional<std::uint8_t> progress, std::string_view message) {
  // The lock is kept through the send, so a later status cannot overtake an earlier one on the
  // page.
  auto state = updates.lock_state();
  state->current_status.phase = std::string(phase);
  state->current_status.progress = progress;
  state->current_status.message = std::string(message);
  send_status_to_banner(*state);
}

}  // namespace kivo::updates
