// An exclusive lock that a task may hold across waits. Waiting tasks get it in the order they
// asked.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/runtime/detail/suspension.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::shell {

class AsyncLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock& lock) : lock_(&lock) {}
    AsyncLock* lock_;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  Task<Guard> lock();

 private:
  void unlock();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::shared_ptr<detail::Suspension>> waiting_;
};

}  // namespace kivo::shell
