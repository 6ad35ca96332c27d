// Deadlines of parked coroutines on the injected clock. A timer thread completes them as the clock
// reaches them; a backend that moves a virtual clock by hand completes them itself.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/runtime/clock.hpp"
#include "shell/runtime/detail/suspension.hpp"

namespace kivo::shell::detail {

class TimerQueue {
 public:
  explicit TimerQueue(std::shared_ptr<Clock> clock);
  ~TimerQueue();
  // Ends the timer thread; nothing is completed by it afterwards.
  void stop();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  const Clock& clock() const { return *clock_; }

  // A deadline that has already passed completes the suspension at once.
  void add(MonotonicTime deadline, const std::shared_ptr<Suspension>& suspension);
  std::optional<MonotonicTime> next_deadline();
  // Completes every suspension whose deadline has passed; true when it completed any.
  bool fire_due();

 private:
  using Entries = std::multimap<MonotonicTime, std::weak_ptr<Suspension>>;

  bool fire_due_locked();
  void drop_finished_locked();
  void run();

  std::shared_ptr<Clock> clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Entries entries_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kivo::shell::detail
