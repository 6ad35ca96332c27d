// A record that can only be reached while its mutex is held: the shared state objects keep their
// lock-guarded fields in one.
#pragma once

#include <mutex>

namespace kivo {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& guarded) : lock_(guarded.mutex_), value_(guarded.value_) {}
    T* operator->() { return &value_; }
    T& operator*() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace kivo
