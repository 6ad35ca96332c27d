/*
 * Tests the one-shot channel from make_one_shot. The sender's single send reaches a receiver
 * awaiting receive_until, whether the send comes before the wait or during it. The receiver gets
 * std::nullopt when the virtual-clock deadline passes or the sender is destroyed. send returns
 * false once the receiver is gone. send is always called on an rvalue sender, as its one use.
 */
#include "shell/runtime/one_shot.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/testing/test_app.hpp"

namespace kivo::shell {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

// The receive task writes done and value under the mutex once receive_until returns.
struct Received {
  std::mutex mutex;
  bool done = false;
  std::optional<std::string> value;
};

Task<> receive(Runtime& runtime, OneShotReceiver<std::string> receiver, Duration limit,
               Received& received) {
  // The deadline is now plus limit on the runtime's clock, so under TestApp only advance_by can
  // reach it.
  auto value = co_await receiver.receive_until(runtime, runtime.clock().now() + limit);
  std::lock_guard lock(received.mutex);
  received.done = true;
  received.value = std::move(value);
}

TEST(OneShot, DeliversAValueSentBeforeOrDuringTheWait) {
  TestApp app;
  // The same checks run twice: once with the value sent before the task starts, once with it sent
  // while the task waits.
  for (bool send_first : {true, false}) {
    auto [sender, receiver] = make_one_shot<std::string>();
    Received received;
    if (send_first) {
      EXPECT_TRUE(std::move(sender).send("early"));
    }
    app.runtime().start_task(receive(app.runtime(), std::move(receiver), 180s, received));
    app.run_until_idle();
    if (!send_first) {
      // The task is suspended in receive_until with nothing sent yet.
      EXPECT_FALSE(received.done);
      EXPECT_TRUE(std::move(sender).send("late"));
      app.run_until_idle();
    }
    EXPECT_TRUE(received.done);
    EXPECT_EQ(received.value, send_first ? "early" : "late");
  }
}

TEST(OneShot, GivesNoneAtTheDeadline) {
  TestApp app;
  auto [sender, receiver] = make_one_shot<std::string>();
  Received received;
  app.runtime().start_task(receive(app.runtime(), std::move(receiver), 180s, received));
  // At 179s of a 180s limit the wait has not ended. The last second reaches the deadline exactly,
  // and the receive ends with no value.
  app.advance_by(179s);
  EXPECT_FALSE(received.done);
  app.advance_by(1s);
  EXPECT_TRUE(received.done);
  EXPECT_EQ(received.value, std::nullopt);
}

TEST(OneShot, GivesNoneAtOnceWhenTheSenderIsDropped) {
  TestApp app;
  auto [sender, receiver] = make_one_shot<std::string>();
  Received received;
  app.runtime().start_task(receive(app.runtime(), std::move(receiver), 180s, received));
  app.run_until_idle();
  { auto dropped = std::move(sender); }
  app.run_until_idle();
  EXPECT_TRUE(received.done);
  EXPECT_EQ(received.value, std::nullopt);
}

TEST(OneShot, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_one_shot<std::string>();
  { auto dropped = std::move(receiver); }
  EXPECT_FALSE(std::move(sender).send("nobody listens"));
}

}  // namespace
}  // namespace kivo::shell
