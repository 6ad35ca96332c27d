// The UI thread of the testing backend: the thread that built it (the test's own thread), which
// runs posted work only when the test drains the queue. UI-only operations check that they run
// there.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "shell/runtime/ui_thread.hpp"

namespace kivo::shell::testing {

class ManualUiThread final : public UiThread {
 public:
  ManualUiThread();
  void post(std::function<void()> work) override;

  // Runs queued work in post order, work queued meanwhile included, until none is left; true when
  // anything ran. Runs on the UI thread only.
  bool run_pending();
  bool has_pending() const;
  bool is_current() const;
  // Records a test failure when called off the UI thread.
  void expect_current(std::string_view operation) const;

 private:
  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace kivo::shell::testing
