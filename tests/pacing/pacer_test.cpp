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

}  // namespace
}  // namespace kivo
