/*
 * Counts queued or running work under one mutex and wakes every blocked waiter when the count
 * falls to zero.
 */
#include "shell/runtime/detail/counting_executor.hpp"

namespace kivo::shell::detail {

void WorkCounter::started() {
  std::lock_guard lock(mutex_);
  ++active_;
}

void WorkCounter::finished() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0)
    zero_.notify_all();
}

bool WorkCounter::is_zero() {
  std::lock_guard lock(mutex_);
  return active_ == 0;
}

void WorkCounter::wait_until_zero() {
  std::unique_lock lock(mutex_);
  // The predicate returns at once when already zero and rides out spurious wake-ups.
  zero_.wait(lock, [this] { return active_ == 0; });
}

}  // namespace kivo::shell::detail
