// The async run time: detached tasks on a pool of worker threads, a pool of threads for blocking
// work, hand-over of work to the UI thread with its outcome awaited, and sleeps on the injected
// clock. Every public member may be used from any thread.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "shell/runtime/clock.hpp"
#include "shell/runtime/detail/suspension.hpp"
#include "shell/runtime/task.hpp"
#include "shell/runtime/ui_thread.hpp"

namespace kivo::shell {

namespace detail {
class RuntimeCore;

// Holds the outcome of work done elsewhere until the waiting coroutine takes it.
template <class R>
class OutcomeSlot {
 public:
  template <class F>
  void fill(F& work) {
    value_.emplace(work());
  }
  R take() { return std::move(*value_); }

 private:
  std::optional<R> value_;
};

template <>
class OutcomeSlot<void> {
 public:
  template <class F>
  void fill(F& work) {
    work();
  }
  void take() {}
};
}  // namespace detail

class Runtime {
 public:
  Runtime(UiThread& ui, std::shared_ptr<Clock> clock, unsigned workers, unsigned blocking_threads);
  // Stops the threads and releases every task that has not finished; its frame is destroyed without
  // being resumed.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a worker, detached: nothing waits for it and nothing cancels it.
  void start_task(Task<> task);

  // Runs work on the blocking pool and resumes the caller on its worker with the outcome.
  template <class F>
  Task<std::invoke_result_t<F>> run_blocking(F work);

  // Runs work on the UI thread and resumes the caller on its worker with the outcome.
  template <class F>
  Task<std::invoke_result_t<F>> on_ui(F work);

  Task<> sleep_for(Duration duration);
  Task<> sleep_until(MonotonicTime deadline);
  const Clock& clock() const;
  // Requested when the run time begins to stop, as the program ends. Blocking work that can last
  // long (a download) watches it, so that the pool's threads can be joined at once.
  std::stop_token stop_token() const;

  // Parks the caller until arm's event completes the suspension (true) or the deadline passes
  // (false). The building block of the waiting primitives.
  template <class Arm>
  Task<bool> suspend_until(std::optional<MonotonicTime> deadline, Arm arm);

  // For a backend that moves a virtual clock by hand. The earliest deadline anything waits for.
  std::optional<MonotonicTime> next_deadline() const;
  // Completes, on the calling thread, every wait whose deadline the clock has reached; true when
  // there was any.
  bool fire_due_timers();
  // Blocks until no work is queued or running on the workers or the blocking pool.
  void wait_until_settled();
  // Whether no work is queued or running on the workers or the blocking pool at this moment.
  bool settled() const;

 private:
  void post_blocking(std::move_only_function<void()> work);
  void add_deadline(MonotonicTime deadline, const std::shared_ptr<detail::Suspension>& suspension);

  UiThread& ui_;
  std::unique_ptr<detail::RuntimeCore> core_;
};

template <class F>
Task<std::invoke_result_t<F>> Runtime::run_blocking(F work) {
  using Outcome = std::invoke_result_t<F>;
  auto slot = std::make_shared<detail::OutcomeSlot<Outcome>>();
  co_await detail::suspend([&](std::shared_ptr<detail::Suspension> suspension) {
    post_blocking([work = std::move(work), slot, suspension]() mutable {
      slot->fill(work);
      suspension->complete(true);
    });
  });
  co_return slot->take();
}

template <class F>
Task<std::invoke_result_t<F>> Runtime::on_ui(F work) {
  using Outcome = std::invoke_result_t<F>;
  auto slot = std::make_shared<detail::OutcomeSlot<Outcome>>();
  co_await detail::suspend([&](std::shared_ptr<detail::Suspension> suspension) {
    // The UI queue takes copyable work only.
    ui_.post([work = std::make_shared<F>(std::move(work)), slot, suspension] {
      slot->fill(*work);
      suspension->complete(true);
    });
  });
  co_return slot->take();
}

template <class Arm>
Task<bool> Runtime::suspend_until(std::optional<MonotonicTime> deadline, Arm arm) {
  co_return co_await detail::suspend([&](std::shared_ptr<detail::Suspension> suspension) {
    arm(suspension);
    if (deadline)
      add_deadline(*deadline, suspension);
  });
}

}  // namespace kivo::shell
