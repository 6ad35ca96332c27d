/*
 * Tests AsyncLock through coroutine tasks on a TestApp runtime. One test checks that a holder
 * keeps the lock across a virtual-clock sleep and that waiters get it in the order they asked for
 * it. The other checks that tasks spread over four workers never interleave inside the lock. An
 * EntryLog or a plain counter records what happened.
 */
#include "shell/runtime/async_lock.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry_log.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo::shell {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

Task<> hold_across_a_wait(Runtime& runtime, AsyncLock& lock, std::string name,
                          EntryLog<std::string>& log) {
  auto guard = co_await lock.lock();
  log.add(name + " in");
  co_await runtime.sleep_for(5s);
  log.add(name + " out");
}

TEST(AsyncLock, IsHeldAcrossWaitsAndHandedOnInRequestOrder) {
  TestApp app;
  AsyncLock lock;
  EntryLog<std::string> log;
  for (std::string name : {"a", "b", "c"}) {
    app.runtime().start_task(hold_across_a_wait(app.runtime(), lock, name, log));
    app.run_until_idle();  // fixes the order in which the three ask
  }
  EXPECT_EQ(log.read(), (std::vector<std::string>{"a in"}));

  // After 5s, a's sleep ends and it releases the lock. b takes it and starts its own 5s sleep, so
  // c is still waiting.
  app.advance_by(5s);
  EXPECT_EQ(log.read(), (std::vector<std::string>{"a in", "a out", "b in"}));
  // Ten more seconds end b's sleep at 10s and c's at 15s.
  app.advance_by(10s);
  EXPECT_EQ(log.read(),
            (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out"}));
}

Task<> count_under_lock(AsyncLock& lock, int& counter, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    auto guard = co_await lock.lock();
    int seen = counter;
    // Posting to the executor suspends the task between reading counter and writing it back.
    // Without the lock, another task could read the same value there, and one increment would be
    // lost.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    counter = seen + 1;
  }
}

TEST(AsyncLock, ExcludesTasksRunningOnSeveralWorkers) {
  TestApp app({}, {.workers = 4, .blocking_threads = 1});
  AsyncLock lock;
  int counter = 0;  // guarded by the lock alone
  for (int task = 0; task < 8; ++task)
    app.runtime().start_task(count_under_lock(lock, counter, 200));
  app.run_until_idle();
  // 8 tasks × 200 rounds gives 1600; any lost update leaves the count lower.
  EXPECT_EQ(counter, 1600);
}

}  // namespace
}  // namespace kivo::shell
