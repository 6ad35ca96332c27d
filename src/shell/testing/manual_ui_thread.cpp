/*
 * Queues posted work under a mutex and runs it on the thread that built the object, only when the
 * test drains the queue.
 */
#include "shell/testing/manual_ui_thread.hpp"

#include <gtest/gtest.h>

namespace kivo::shell::testing {

ManualUiThread::ManualUiThread() : owner_(std::this_thread::get_id()) {}

void ManualUiThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

bool ManualUiThread::run_pending() {
  expect_current("running the UI queue");
  bool ran = false;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty())
        return ran;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ran = true;
  }
}

bool ManualUiThread::has_pending() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

// The owner is the thread that constructed the object.
bool ManualUiThread::is_current() const {
  return std::this_thread::get_id() == owner_;
}

void ManualUiThread::expect_current(std::string_view operation) const {
  if (!is_current())
    ADD_FAILURE() << operation << " ran off the UI thread";
}

}  // namespace kivo::shell::testing
