#include "shell/runtime/detail/timer_queue.hpp"

namespace kivo::shell::detail {

TimerQueue::TimerQueue(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), thread_([this] { run(); }) {}

TimerQueue::~TimerQueue() {
  stop();
}

void TimerQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void TimerQueue::add(MonotonicTime deadline, const std::shared_ptr<Suspension>& suspension) {
  if (deadline <= clock_->now()) {
    suspension->complete(false);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    entries_.emplace(deadline, suspension);
  }
  changed_.notify_all();
}

std::optional<MonotonicTime> TimerQueue::next_deadline() {
  std::lock_guard lock(mutex_);
  drop_finished_locked();
  if (entries_.empty())
    return std::nullopt;
  return entries_.begin()->first;
}

bool TimerQueue::fire_due() {
  std::lock_guard lock(mutex_);
  return fire_due_locked();
}

// Completing under the lock means that once fire_due returns, every due wait has had its resumption
// queued, whichever thread found it first.
bool TimerQueue::fire_due_locked() {
  bool fired = false;
  auto now = clock_->now();
  while (!entries_.empty() && entries_.begin()->first <= now) {
    auto suspension = entries_.begin()->second.lock();
    entries_.erase(entries_.begin());
    if (suspension && suspension->complete(false))
      fired = true;
  }
  return fired;
}

// Waits that ended some other way linger until their deadline; only the front ones matter.
void TimerQueue::drop_finished_locked() {
  while (!entries_.empty()) {
    auto suspension = entries_.begin()->second.lock();
    if (suspension && !suspension->finished())
      return;
    entries_.erase(entries_.begin());
  }
}

void TimerQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    fire_due_locked();
    drop_finished_locked();
    if (entries_.empty())
      changed_.wait(lock);
    else
      // A virtual clock does not move by itself: this wait then merely re-reads it now and then.
      changed_.wait_for(lock, entries_.begin()->first - clock_->now());
  }
}

}  // namespace kivo::shell::detail
