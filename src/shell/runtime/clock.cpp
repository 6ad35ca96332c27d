/*
 * Puts the machine's clocks behind the Clock interface and hands out one shared instance, created
 * on first use.
 */
#include "shell/runtime/clock.hpp"

namespace kivo::shell {
namespace {

class SystemClock final : public Clock {
 public:
  MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_now() const override {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The cast truncates, so this is the count of whole seconds since the epoch.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // A function-local static is initialised once, so every call returns the same instance.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace kivo::shell
