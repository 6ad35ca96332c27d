/*
 * Wakes every waiter registered before wake_all. Each registration keeps a woken flag, so a waiter
 * woken before it starts waiting still returns true at once. One mutex guards the shared list, and
 * a Waiter's destructor removes its own entry.
 */
#include "shell/runtime/wake_signal.hpp"

#include <vector>

#include "shell/runtime/runtime.hpp"

namespace kivo::shell {

WakeSignal::WakeSignal() : shared_(std::make_shared<Shared>()) {}

// Registering before waiting means a wake_all in between is not lost.
WakeSignal::Waiter WakeSignal::register_waiter() {
  auto registration = std::make_shared<Registration>();
  std::lock_guard lock(shared_->mutex);
  shared_->registered.push_back(registration);
  return Waiter(shared_, std::move(registration));
}

void WakeSignal::wake_all() {
  std::lock_guard lock(shared_->mutex);
  for (auto& registration : shared_->registered) {
    registration->woken = true;
    if (registration->waiting)
      std::exchange(registration->waiting, nullptr)->complete(true);
  }
  // Woken waiters stay woken; later wake-ups are for later registrations only.
  shared_->registered.clear();
}

WakeSignal::Waiter::Waiter(std::shared_ptr<Shared> shared,
                           std::shared_ptr<Registration> registration)
    : shared_(std::move(shared)), registration_(std::move(registration)) {}

WakeSignal::Waiter::~Waiter() {
  if (!shared_)
    return;
  std::lock_guard lock(shared_->mutex);
  shared_->registered.remove(registration_);
}

Task<bool> WakeSignal::Waiter::wait_until(Runtime& runtime, MonotonicTime deadline) {
  // These copies keep the shared state and the registration alive for the whole wait.
  auto shared = shared_;
  auto registration = registration_;
  bool woken =
      co_await runtime.suspend_until(deadline, [&](std::shared_ptr<detail::Suspension> suspension) {
        std::lock_guard lock(shared->mutex);
        // The coroutine resumes only after arming returns, so completing here is allowed.
        if (registration->woken)
          suspension->complete(true);
        else
          registration->waiting = std::move(suspension);
      });
  std::lock_guard lock(shared->mutex);
  // After a timeout the suspension is still stored here, and this drops it.
  registration->waiting.reset();
  co_return woken;
}

}  // namespace kivo::shell
