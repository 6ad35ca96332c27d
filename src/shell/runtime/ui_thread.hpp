// The thread that owns windows and web views. Each backend implements it.
#pragma once

#include <functional>

namespace kivo::shell {

class UiThread {
 public:
  virtual ~UiThread() = default;
  // Runs work on the UI thread, in post order. May be called from any thread.
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace kivo::shell
