// Paces what a page can make the program do over and over: load it again after its engine process
// ended, open the default browser. A page that does so in a loop (a crash loop, a script) must not
// keep the machine reloading or flood the user's desktop with browser tabs, so at most a few such
// actions of one kind take place in any stretch of time of a set length. A pacer may hold several
// such limits, a burst over a short stretch and a steadier rate over a longer one, and every one of
// them holds at once.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "shell/runtime/clock.hpp"

namespace kivo {

// At most `actions` (one or more) in any `stretch`.
struct PaceLimit {
  std::size_t actions;
  shell::Duration stretch;
};

class Pacer {
 public:
  explicit Pacer(std::vector<PaceLimit> limits);
  Pacer(std::size_t actions, shell::Duration stretch) : Pacer({{actions, stretch}}) {}

  // For an action that must take place in the end: how long from now it waits. Nothing while
  // every limit has room in its last stretch, else until the oldest action of each full one is a
  // stretch old. The action counts from then.
  shell::Duration next_delay(shell::MonotonicTime now);

  // For an action that is dropped rather than delayed: whether it takes place now, where it
  // counts. Refused while a limit is full in its last stretch, and when an action with the same key
  // took place within the shortest stretch: a repeated action that close takes place once.
  bool admits(shell::MonotonicTime now, std::string_view key);

 private:
  struct Action {
    shell::MonotonicTime at;
    std::string key;
  };

  // When every limit has room for one more action, now or later.
  shell::MonotonicTime free_from(shell::MonotonicTime now) const;
  void record(shell::MonotonicTime at, std::string_view key);

  std::vector<PaceLimit> limits_;
  // The latest actions, oldest first: as many as the largest limit allows, which are all those
  // any limit's stretch can hold.
  std::deque<Action> latest_;
  std::size_t kept_ = 1;
  shell::Duration key_stretch_;
};

}  // namespace kivo
