#include "shell/runtime/async_lock.hpp"

namespace kivo::shell {

AsyncLock::Guard::~Guard() {
  if (lock_ != nullptr)
    lock_->unlock();
}

Task<AsyncLock::Guard> AsyncLock::lock() {
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    taken = !std::exchange(held_, true);
  }
  if (taken)
    co_return Guard(*this);
  // Parked until unlock hands the lock straight over, so no newcomer can take it in between.
  co_await detail::suspend([this](std::shared_ptr<detail::Suspension> suspension) {
    std::lock_guard lock(mutex_);
    if (std::exchange(held_, true))
      waiting_.push_back(std::move(suspension));
    else
      suspension->complete(true);
  });
  co_return Guard(*this);
}

void AsyncLock::unlock() {
  std::lock_guard lock(mutex_);
  while (!waiting_.empty()) {
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    // A waiter released by the run time's shutdown is skipped.
    if (next->complete(true))
      return;
  }
  held_ = false;
}

}  // namespace kivo::shell
