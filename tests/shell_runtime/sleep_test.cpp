/*
 * Tests Runtime::sleep_for on TestApp's virtual clock and on the system clock. It also tests that
 * a runtime's end destroys the frames of tasks still parked in a sleep. Tasks log an int into an
 * EntryLog when their sleep ends, so the log's order is the order in which the deadlines fired.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "entry_log.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/testing/manual_ui_thread.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo::shell {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

Task<> sleep_then_log(Runtime& runtime, Duration duration, int entry, EntryLog<int>& log) {
  co_await runtime.sleep_for(duration);
  log.add(entry);
}

TEST(Sleep, EndsInDeadlineOrderOnTheVirtualClock) {
  TestApp app;
  EntryLog<int> log;
  // The tasks start in the order 3, 1, 2, so a log of 1, 2, 3 can only come from deadline order,
  // not start order.
  app.runtime().start_task(sleep_then_log(app.runtime(), 3s, 3, log));
  app.runtime().start_task(sleep_then_log(app.runtime(), 1s, 1, log));
  app.runtime().start_task(sleep_then_log(app.runtime(), 2s, 2, log));
  app.run_until_idle();
  EXPECT_TRUE(log.read().empty());

  // One large advance passes all three deadlines at once; they still end in deadline order.
  app.advance_by(1800s);
  EXPECT_EQ(log.read(), (std::vector<int>{1, 2, 3}));
}

TEST(Sleep, AZeroOrPastDeadlineEndsWithoutTheClockMoving) {
  TestApp app;
  EntryLog<int> log;
  app.runtime().start_task(sleep_then_log(app.runtime(), 0s, 0, log));
  // A negative duration puts the deadline before now. Like 0s, it ends during run_until_idle
  // without any advance.
  app.runtime().start_task(sleep_then_log(app.runtime(), -5s, 5, log));
  app.run_until_idle();
  EXPECT_EQ(log.read().size(), 2u);
}

Task<> sleep_then_signal(Runtime& runtime, std::promise<void>& done) {
  co_await runtime.sleep_for(20ms);
  done.set_value();
}

TEST(Sleep, EndsByItselfOnTheSystemClock) {
  testing::ManualUiThread ui;
  // This Runtime sits directly on system_clock() with no TestApp to advance it, so only real time
  // can end the sleep.
  Runtime runtime(ui, system_clock(), 1, 1);
  std::promise<void> done;
  auto started = std::chrono::steady_clock::now();
  runtime.start_task(sleep_then_signal(runtime, done));
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  // The 10s wait bounds a hang. The elapsed steady-clock time shows the sleep really lasted at
  // least its 20ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
}

// Its destructor runs only when the coroutine frame holding it is destroyed, which is how the last
// test observes the frame's release.
struct Tracer {
  std::atomic<bool>& destroyed;
  ~Tracer() { destroyed = true; }
};

Task<> sleep_for_ever(Runtime& runtime, std::atomic<bool>& destroyed) {
  Tracer tracer{destroyed};
  co_await runtime.sleep_for(24h);
}

TEST(Runtime, ReleasesUnfinishedTasksWhenItEnds) {
  std::atomic<bool> destroyed = false;
  {
    TestApp app;
    app.runtime().start_task(sleep_for_ever(app.runtime(), destroyed));
    app.run_until_idle();
    EXPECT_FALSE(destroyed);
  }
  // The 24h sleep never ended, so only the runtime's destruction at the close of the TestApp scope
  // could have run Tracer's destructor.
  EXPECT_TRUE(destroyed) << "the parked task's frame was not destroyed";
}

}  // namespace
}  // namespace kivo::shell
