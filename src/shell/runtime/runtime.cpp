#include "shell/runtime/runtime.hpp"

#include <exception>
#include <stop_token>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "shell/runtime/detail/counting_executor.hpp"
#include "shell/runtime/detail/timer_queue.hpp"

namespace kivo::shell {
namespace detail {

// A pool of threads running one io_context until the run time stops.
class ThreadPool {
 public:
  ThreadPool(unsigned threads, WorkCounter& counter) : executor_(context_, counter) {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this] { context_.run(); });
  }
  ~ThreadPool() { stop(); }

  CountingExecutor executor() const { return executor_; }

  void stop() {
    keep_running_.reset();
    context_.stop();
    for (auto& thread : threads_) {
      if (thread.joinable())
        thread.join();
    }
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_ =
      asio::make_work_guard(context_);
  CountingExecutor executor_;
  std::vector<std::thread> threads_;
};

class RuntimeCore {
 public:
  RuntimeCore(std::shared_ptr<Clock> clock, unsigned workers, unsigned blocking_threads)
      : timers(std::move(clock)),
        workers_pool(workers == 0 ? 1 : workers, counter),
        blocking_pool(blocking_threads == 0 ? 1 : blocking_threads, counter) {}

  // Every thread stops before any queued or parked work is destroyed: frames are destroyed on this
  // thread, with nothing of the run time running beside them.
  ~RuntimeCore() {
    // Blocking work that watches the token (a download) ends now rather than holding the pool.
    stopping.request_stop();
    timers.stop();
    workers_pool.stop();
    blocking_pool.stop();
  }

  std::stop_source stopping;
  WorkCounter counter;
  TimerQueue timers;
  ThreadPool workers_pool;
  ThreadPool blocking_pool;
};

}  // namespace detail

Runtime::Runtime(UiThread& ui, std::shared_ptr<Clock> clock, unsigned workers,
                 unsigned blocking_threads)
    : ui_(ui),
      core_(std::make_unique<detail::RuntimeCore>(std::move(clock), workers, blocking_threads)) {}

Runtime::~Runtime() = default;

void Runtime::start_task(Task<> task) {
  asio::co_spawn(core_->workers_pool.executor(), std::move(task), [](std::exception_ptr failure) {
    // Nothing may throw out of a task; should something, it ends the program loudly.
    if (failure)
      std::rethrow_exception(failure);
  });
}

Task<> Runtime::sleep_for(Duration duration) {
  co_await sleep_until(clock().now() + duration);
}

Task<> Runtime::sleep_until(MonotonicTime deadline) {
  co_await suspend_until(deadline, [](const std::shared_ptr<detail::Suspension>&) {});
}

std::stop_token Runtime::stop_token() const {
  return core_->stopping.get_token();
}

const Clock& Runtime::clock() const {
  return core_->timers.clock();
}

std::optional<MonotonicTime> Runtime::next_deadline() const {
  return core_->timers.next_deadline();
}

bool Runtime::fire_due_timers() {
  return core_->timers.fire_due();
}

void Runtime::wait_until_settled() {
  core_->counter.wait_until_zero();
}

bool Runtime::settled() const {
  return core_->counter.is_zero();
}

void Runtime::post_blocking(std::move_only_function<void()> work) {
  asio::post(core_->blocking_pool.executor(), std::move(work));
}

void Runtime::add_deadline(MonotonicTime deadline,
                           const std::shared_ptr<detail::Suspension>& suspension) {
  core_->timers.add(deadline, suspension);
}

}  // namespace kivo::shell
