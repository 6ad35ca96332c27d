/*
 * Keeps a bounded deque of recent action times and keys. free_from finds when every limit has
 * room, and next_delay books the action at that time. admits books it only if now is free and no
 * same-key action lies within the shortest stretch.
 */
#include "pacing/pacer.hpp"

#include <algorithm>
#include <utility>

namespace kivo {

Pacer::Pacer(std::vector<PaceLimit> limits) : limits_(std::move(limits)) {
  // Seeding with the first limit's stretch lets the min below find the shortest one; with no
  // limits it is zero.
  key_stretch_ = limits_.empty() ? shell::Duration::zero() : limits_.front().stretch;
  for (const auto& limit : limits_) {
    kept_ = std::max(kept_, limit.actions);
    key_stretch_ = std::min(key_stretch_, limit.stretch);
  }
}

shell::MonotonicTime Pacer::free_from(shell::MonotonicTime now) const {
  shell::MonotonicTime at = now;
  for (const auto& limit : limits_) {
    // With limit {2, 10s} and actions at 0s and 4s, the action two back is at 0s, so the next one
    // is free from 10s.
    if (limit.actions > 0 && latest_.size() >= limit.actions)
      at = std::max(at, latest_[latest_.size() - limit.actions].at + limit.stretch);
  }
  return at;
}

void Pacer::record(shell::MonotonicTime at, std::string_view key) {
  if (latest_.size() == kept_)
    latest_.pop_front();
  latest_.push_back({at, std::string(key)});
}

shell::Duration Pacer::next_delay(shell::MonotonicTime now) {
  const shell::MonotonicTime at = free_from(now);
  record(at, {});
  return at - now;
}

bool Pacer::admits(shell::MonotonicTime now, std::string_view key) {
  if (free_from(now) > now)
    return false;
  if (std::any_of(latest_.begin(), latest_.end(), [&](const Action& action) {
        return now - action.at < key_stretch_ && action.key == key;
      }))
    return false;
  record(now, key);
  return true;
}

}  // namespace kivo
