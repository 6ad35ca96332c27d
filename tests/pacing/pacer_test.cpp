// The pacer of repeated actions, on times the test gives it.
#include "pacing/pacer.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;

const shell::MonotonicTime start = shell::MonotonicTime{} + 1h;

TEST(Pacer, DelaysAnActionBeyondItsShareUntilTheOldestIsAStretchOld) {
  struct Step {
    shell::Duration at;
    shell::Duration delay;
  };
  // Three in a minute: the fourth and fifth wait for the first and second to be a minute old,
  // and a delayed action counts from when it takes place.
  const std::vector<Step> steps = {
      {0s, 0s}, {10s, 0s}, {20s, 0s}, {30s, 30s}, {30s, 40s}, {65s, 15s}, {200s, 0s},
  };
  Pacer pacer(3, 1min);
  for (const auto& step : steps)
    EXPECT_EQ(pacer.next_delay(start + step.at), step.delay) << (step.at / 1s) << " s";
}

TEST(Pacer, AdmitsAFewDistinctActionsInAStretchAndEachKeyOnce) {
  struct Step {
    shell::Duration at;
    std::string key;
    bool admitted;
  };
  const std::vector<Step> steps = {
      {0ms, "a", true},     {0ms, "a", false},  // the same again at once
      {1ms, "b", true},     {2ms, "c", true},
      {3ms, "d", true},     {4ms, "e", false},    // four in the stretch already
      {4999ms, "e", false}, {5000ms, "e", true},  // "a" is a stretch old: its place is free
      {5000ms, "a", false},                       // "b" to "e" are within the stretch
      {5001ms, "a", true},                        // "b"'s place, and "a" is a stretch old
      {6000ms, "e", false},  // a place is free, but "e" came within the stretch
      {6000ms, "c", true},  {9999ms, "a", false},
      {10000ms, "e", true}, {10001ms, "a", true},
  };
  Pacer pacer(4, 5s);
  for (const auto& step : steps)
    EXPECT_EQ(pacer.admits(start + step.at, step.key), step.admitted)
        << step.key << " at " << (step.at / 1ms) << " ms";
}

TEST(Pacer, RefusesARepeatedKeyWithinTheStretchThoughPlacesAreFree) {
  Pacer pacer(4, 5s);
  EXPECT_TRUE(pacer.admits(start, "https://127.0.0.15/one"));
  for (int again = 1; again < 100; ++again)
    EXPECT_FALSE(pacer.admits(start + again * 10ms, "https://127.0.0.15/one"));
  EXPECT_TRUE(pacer.admits(start + 1s, "https://127.0.0.15/two"));
  EXPECT_TRUE(pacer.admits(start + 5s, "https://127.0.0.15/one"));
}

// A burst of two in a second, three in ten seconds.
Pacer burst_and_rate() {
  return Pacer({{2, 1s}, {3, 10s}});
}

TEST(Pacer, AdmitsAnActionOnlyWhileEveryLimitHasRoom) {
  struct Step {
    shell::Duration at;
    std::string key;
    bool admitted;
  };
  const std::vector<Step> steps = {
      {0ms, "a", true},      {100ms, "b", true},
      {200ms, "c", false},                           // two in the second already
      {1000ms, "c", true},                           // "a" is a second old
      {1100ms, "d", false},  {9999ms, "d", false},   // the burst has room, the ten seconds none
      {10000ms, "d", true},                          // "a" is ten seconds old
      {10000ms, "e", false},                         // "b" is within the ten seconds
      {10100ms, "e", true},  {10100ms, "f", false},  // "d" and "e" fill the second
      {11050ms, "e", false},  // both limits have room, but "e" came within the second
      {11100ms, "e", true},   // a repeated key waits for the shortest stretch only
  };
  Pacer pacer = burst_and_rate();
  for (const auto& step : steps)
    EXPECT_EQ(pacer.admits(start + step.at, step.key), step.admitted)
        << step.key << " at " << (step.at / 1ms) << " ms";
}

TEST(Pacer, DelaysAnActionUntilEveryLimitHasRoom) {
  // All asked for at once: the third waits for the burst, the fourth for the ten seconds, and
  // each counts from when it takes place.
  const std::vector<shell::Duration> delays = {0s, 0s, 1s, 10s, 10s, 11s, 20s};
  Pacer pacer = burst_and_rate();
  for (std::size_t action = 0; action < delays.size(); ++action)
    EXPECT_EQ(pacer.next_delay(start), delays[action]) << "action " << action;
}

TEST(Pacer, ADistinctActionEveryFractionOfASecondGetsTheLongerStretchsShare) {
  // A page that opens a new address every 600 ms for a minute, under a browser's pace.
  Pacer pacer({{4, 5s}, {20, 1min}});
  int admitted = 0;
  shell::Duration last = 0s;
  for (int call = 0; call < 100; ++call) {
    const shell::Duration at = call * 600ms;
    if (pacer.admits(start + at, "https://127.0.0.15/tab-" + std::to_string(call))) {
      ++admitted;
      last = at;
    }
  }
  EXPECT_EQ(admitted, 20);
  // Four in each five seconds until the minute's share is spent.
  EXPECT_EQ(last, 23400ms);
  EXPECT_TRUE(pacer.admits(start + 1min, "https://127.0.0.15/after-a-minute"));
}

}  // namespace
}  // namespace kivo
