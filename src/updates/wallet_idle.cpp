/*
 * Decides whether an install may go ahead and claims it in the same critical section, listing the
 * recovery folder only while the broker's storage lock is held.
 */
#include "updates/wallet_idle.hpp"

#include <algorithm>
#include <mutex>

namespace kivo::updates {
namespace {

bool holds_broadcast_record(shell::FileSystem& files, const std::filesystem::path& folder) {
  auto names = files.list_folder(folder);
  // A missing folder counts as no record; any other listing error counts as holding one.
  if (!names)
    return names.error() != shell::FileError::missing;
  return std::ranges::any_of(names.value(), [](const std::string& name) {
    return name.starts_with(broadcast_file_prefix);
  });
}

}  // namespace

bool mark_installing_when_idle(wallet::Broker& broker, shell::FileSystem& files,
                               const std::filesystem::path& recovery_folder) {
  auto state = broker.lock_state();
  std::lock_guard storage(broker.storage_lock);
  // Any set flag or non-empty request set blocks the install; short-circuiting lists the folder
  // only when the broker itself is idle.
  const bool idle = !state->update_installing && !state->popover_opening &&
                    !state->popover_visible && state->pending_requests.empty() &&
                    state->in_flight_ids.empty() && !holds_broadcast_record(files, recovery_folder);
  if (idle)
    state->update_installing = true;
  return idle;
}

}  // namespace kivo::updates
