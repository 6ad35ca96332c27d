/*
 * Tests that Runtime::on_ui runs a callable on the manual UI thread and run_blocking runs one off
 * it. In both cases the awaiting task gets the callable's return value and afterwards resumes off
 * the UI thread. A second test shows that on_ui work waits until the test pumps the UI queue.
 */
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/runtime/runtime.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo::shell {
namespace {

using testing::TestApp;

// The flags are atomic because the callables set them on the UI thread or a blocking thread while
// the test thread reads them. from_ui and from_blocking are written by the task and read only
// after run_until_idle.
struct Seen {
  std::atomic<bool> ui_work_on_ui = false;
  std::atomic<bool> blocking_work_off_ui = false;
  std::atomic<bool> resumed_off_ui = false;
  std::string from_ui;
  int from_blocking = 0;
  std::atomic<bool> done = false;
};

Task<> hand_over(Runtime& runtime, testing::ManualUiThread& ui, Seen& seen) {
  seen.from_ui = co_await runtime.on_ui([&] {
    seen.ui_work_on_ui = ui.is_current();
    return std::string("from the UI thread");
  });
  // A callable returning void can be awaited too, with no value to assign.
  co_await runtime.on_ui([] {});
  seen.from_blocking = co_await runtime.run_blocking([&] {
    seen.blocking_work_off_ui = !ui.is_current();
    return 42;
  });
  co_await runtime.run_blocking([] {});
  // This is checked after the last blocking call, so it shows that resuming from run_blocking does
  // not leave the task on the UI thread.
  seen.resumed_off_ui = !ui.is_current();
  seen.done = true;
}

TEST(Runtime, HandsWorkToTheUiThreadAndTheBlockingPoolAndAwaitsItsOutcome) {
  TestApp app;
  Seen seen;
  app.runtime().start_task(hand_over(app.runtime(), app.ui(), seen));
  app.run_until_idle();
  ASSERT_TRUE(seen.done);
  EXPECT_TRUE(seen.ui_work_on_ui);
  EXPECT_EQ(seen.from_ui, "from the UI thread");
  EXPECT_TRUE(seen.blocking_work_off_ui);
  EXPECT_EQ(seen.from_blocking, 42);
  EXPECT_TRUE(seen.resumed_off_ui);
}

Task<> wait_for_ui(Runtime& runtime, std::atomic<bool>& done) {
  co_await runtime.on_ui([] {});
  done = true;
}

TEST(Runtime, UiWorkWaitsUntilTheUiQueueRuns) {
  TestApp app;
  std::atomic<bool> done = false;
  app.runtime().start_task(wait_for_ui(app.runtime(), done));
  // wait_until_settled lets the runtime settle but does not run the UI queue, so the task stays
  // suspended with its callable still pending.
  app.runtime().wait_until_settled();
  EXPECT_FALSE(done);
  EXPECT_TRUE(app.ui().has_pending());
  app.run_until_idle();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kivo::shell
