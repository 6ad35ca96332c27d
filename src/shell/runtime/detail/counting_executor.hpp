// An executor over an io_context that counts the work it has queued or is running. The testing
// backend waits for that count to reach zero to know that the run time has settled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace kivo::shell::detail {

class WorkCounter {
 public:
  void started();
  void finished();
  void wait_until_zero();
  bool is_zero();

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::size_t active_ = 0;
};

// Counts one piece of work from its queueing until it has run or been dropped.
class CountedWork {
 public:
  explicit CountedWork(WorkCounter& counter) : counter_(&counter) { counter_->started(); }
  CountedWork(CountedWork&& other) noexcept : counter_(std::exchange(other.counter_, nullptr)) {}
  CountedWork& operator=(CountedWork&&) = delete;
  ~CountedWork() {
    if (counter_ != nullptr)
      counter_->finished();
  }

 private:
  WorkCounter* counter_;
};

class CountingExecutor {
 public:
  CountingExecutor(asio::io_context& context, WorkCounter& counter) noexcept
      : context_(&context), counter_(&counter) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  CountingExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <class F>
  void execute(F&& work) const {
    asio::post(context_->get_executor(),
               [counted = CountedWork(*counter_), work = std::forward<F>(work)]() mutable {
                 std::move(work)();
               });
  }

  friend bool operator==(const CountingExecutor&, const CountingExecutor&) noexcept = default;

 private:
  asio::io_context* context_;
  WorkCounter* counter_;
};

}  // namespace kivo::shell::detail
