/*
 * Tests WakeSignal. A waiter is registered first, then awaits wait_until with a deadline; it
 * returns true if wake_all reached it and false at the deadline. The tests pin down which wake-ups
 * count. One sent to a registered waiter counts even if that waiter has not started waiting. One
 * sent before registration does not. One sent after the deadline changes nothing. Outcome holds
 * the result as an atomic int that the test reads between runs.
 */
#include "shell/runtime/wake_signal.hpp"

#include <atomic>
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "shell/runtime/runtime.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo::shell {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

struct Outcome {
  std::atomic<int> state{0};  // 0 waiting, 1 woken, 2 deadline passed
};

Task<> wait_on(Runtime& runtime, WakeSignal::Waiter waiter, Duration limit, Outcome& outcome) {
  // The deadline is taken from the runtime's clock when the wait starts. Under the virtual clock,
  // a 15s limit therefore ends exactly 15s of advance later.
  bool woken = co_await waiter.wait_until(runtime, runtime.clock().now() + limit);
  outcome.state = woken ? 1 : 2;
}

// The waiter's own order: register, test the condition, wait. A wake-up that falls between the
// test and the wait must still end the wait.
Task<> register_test_then_wait(Runtime& runtime, WakeSignal& signal, std::atomic<bool>& condition,
                               Outcome& outcome) {
  auto waiter = signal.register_waiter();
  if (condition.load()) {
    outcome.state = 1;
    co_return;
  }
  co_await runtime.sleep_for(1s);  // the wake-up comes while the waiter is not yet waiting
  bool woken = co_await waiter.wait_until(runtime, runtime.clock().now() + 15s);
  outcome.state = woken ? 1 : 2;
}

TEST(WakeSignal, WakesWaitersThatAreWaiting) {
  TestApp app;
  WakeSignal signal;
  Outcome first, second;
  app.runtime().start_task(wait_on(app.runtime(), signal.register_waiter(), 15s, first));
  app.runtime().start_task(wait_on(app.runtime(), signal.register_waiter(), 15s, second));
  app.run_until_idle();
  // The first task is suspended in wait_until, neither woken nor past its deadline.
  EXPECT_EQ(first.state, 0);

  signal.wake_all();
  app.run_until_idle();
  EXPECT_EQ(first.state, 1);
  EXPECT_EQ(second.state, 1);
}

TEST(WakeSignal, KeepsAWakeUpForARegisteredWaiterThatWaitsLater) {
  TestApp app;
  WakeSignal signal;
  std::atomic<bool> condition = false;
  Outcome outcome;
  app.runtime().start_task(register_test_then_wait(app.runtime(), signal, condition, outcome));
  // The condition is still false, so the task has moved on to its 1s sleep with the waiter
  // registered but not waiting.
  app.run_until_idle();  // registered, tested, not yet waiting
  condition = true;
  signal.wake_all();
  // The sleep ends and wait_until starts after wake_all has already run. State 1 means the
  // registered waiter kept that wake-up.
  app.advance_by(1s);
  EXPECT_EQ(outcome.state, 1) << "the wake-up was lost";
}

TEST(WakeSignal, DoesNotReachWaitersRegisteredAfterIt) {
  TestApp app;
  WakeSignal signal;
  // This wakes before any waiter exists, so the waiter registered below starts unwoken.
  signal.wake_all();
  Outcome outcome;
  app.runtime().start_task(wait_on(app.runtime(), signal.register_waiter(), 15s, outcome));
  // One millisecond before the 15s deadline the task is still waiting; the last millisecond makes
  // it give false.
  app.advance_by(15s - 1ms);
  EXPECT_EQ(outcome.state, 0);
  app.advance_by(1ms);
  EXPECT_EQ(outcome.state, 2);
}

TEST(WakeSignal, GivesFalseOnceTheDeadlinePassedAndIgnoresLaterWakeUps) {
  TestApp app;
  WakeSignal signal;
  Outcome outcome;
  app.runtime().start_task(wait_on(app.runtime(), signal.register_waiter(), 180s, outcome));
  app.advance_by(180s);
  EXPECT_EQ(outcome.state, 2);
  // The task has already ended with false, so this wake-up finds no waiter and the state stays 2.
  signal.wake_all();
  app.run_until_idle();
  EXPECT_EQ(outcome.state, 2);
}

}  // namespace
}  // namespace kivo::shell
