// Time as the run time reads it. Every sleep and deadline goes through one injected Clock, so tests
// can run the program on a virtual clock that they move by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace kivo::shell {

using MonotonicTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic, for deadlines and throttles.
  virtual MonotonicTime now() const = 0;
  // The wall clock in seconds since 1970.
  virtual std::uint64_t unix_now() const = 0;
};

// The machine's clocks: steady_clock for monotonic time, system_clock for the wall clock.
std::shared_ptr<Clock> system_clock();

}  // namespace kivo::shell
