// A clock that moves only when the test moves it, so a three-minute deadline passes in no time.
#pragma once

#include <atomic>
#include <cstdint>

#include "shell/runtime/clock.hpp"

namespace kivo::shell::testing {

class VirtualClock final : public Clock {
 public:
  // Starts one hour after the steady clock's epoch, on a fixed wall-clock second.
  VirtualClock();

  MonotonicTime now() const override;
  std::uint64_t unix_now() const override;

  // Moves both clocks forward by the same amount. TestApp::advance_by is the usual way: it also
  // lets every deadline passed on the way take effect in order.
  void advance(Duration duration);
  void set_unix_now(std::uint64_t seconds);

 private:
  std::atomic<Duration::rep> since_epoch_;
  std::atomic<std::int64_t> unix_offset_;
};

}  // namespace kivo::shell::testing
