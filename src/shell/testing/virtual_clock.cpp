/*
 * Keeps monotonic time as an atomic tick count and derives wall-clock seconds from it as a stored
 * offset plus elapsed seconds. `advance` therefore moves both clocks, and `set_unix_now` changes
 * only the offset.
 */
#include "shell/testing/virtual_clock.hpp"

namespace kivo::shell::testing {
namespace {

constexpr std::int64_t start_unix_seconds = 1'780'000'000;

}  // namespace

VirtualClock::VirtualClock()
    : since_epoch_(std::chrono::duration_cast<Duration>(std::chrono::hours(1)).count()),
      unix_offset_(start_unix_seconds - 3600) {}

MonotonicTime VirtualClock::now() const {
  return MonotonicTime(Duration(since_epoch_.load()));
}

std::uint64_t VirtualClock::unix_now() const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch());
  return static_cast<std::uint64_t>(unix_offset_.load() + seconds.count());
}

void VirtualClock::advance(Duration duration) {
  since_epoch_.fetch_add(duration.count());
}

void VirtualClock::set_unix_now(std::uint64_t seconds) {
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch());
  // For example, with 3600 seconds elapsed, asking for S gives an offset of S − 3600. Sub-second
  // ticks are truncated.
  unix_offset_.store(static_cast<std::int64_t>(seconds) - elapsed.count());
}

}  // namespace kivo::shell::testing
