#include "pacing/pacer.hpp"

#include <algorithm>

namespace kivo {

shell::Duration Pacer::next_delay(shell::MonotonicTime now) {
  shell::MonotonicTime at = now;
  if (latest_.size() == actions_) {
    at = std::max(now, latest_.front().at + stretch_);
    latest_.pop_front();
  }
  latest_.push_back({at, {}});
  return at - now;
}

bool Pacer::admits(shell::MonotonicTime now, std::string_view key) {
  const auto in_stretch = [&](const Action& action) { return now - action.at < stretch_; };
  if (latest_.size() == actions_ && in_stretch(latest_.front()))
    return false;
  if (std::any_of(latest_.begin(), latest_.end(),
                  [&](const Action& action) { return in_stretch(action) && action.key == key; }))
    return false;
  if (latest_.size() == actions_)
    latest_.pop_front();
  latest_.push_back({now, std::string(key)});
  return true;
}

}  // namespace kivo
