// A wake-up for every waiter already registered. A wake-up is not stored for later waiters, so a
// waiter registers first, then tests its condition, then waits: a wake-up between the test and the
// wait is not lost.
#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "shell/runtime/clock.hpp"
#include "shell/runtime/detail/suspension.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::shell {

class Runtime;

class WakeSignal {
  struct Registration {
    bool woken = false;
    std::shared_ptr<detail::Suspension> waiting;
  };
  struct Shared {
    std::mutex mutex;
    std::list<std::shared_ptr<Registration>> registered;
  };

 public:
  class Waiter {
   public:
    Waiter(Waiter&& other) noexcept = default;
    Waiter& operator=(Waiter&&) = delete;
    ~Waiter();

    // True when woken since registration (also before this call), false when the deadline passed.
    Task<bool> wait_until(Runtime& runtime, MonotonicTime deadline);

   private:
    friend class WakeSignal;
    Waiter(std::shared_ptr<Shared> shared, std::shared_ptr<Registration> registration);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Registration> registration_;
  };

  WakeSignal();
  Waiter register_waiter();
  void wake_all();

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kivo::shell
