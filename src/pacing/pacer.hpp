// Paces what a page can make the program do over and over: load it again after its engine process
// ended, open the default browser. A page that does so in a loop (a crash loop, a script) must not
// keep the machine reloading or flood the user's desktop with browser tabs, so at most a few such
// actions of one kind take place in any stretch of time of a set length.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "shell/runtime/clock.hpp"

namespace kivo {

class Pacer {
 public:
  // At most `actions` in any `stretch`.
  Pacer(std::size_t actions, shell::Duration stretch) : actions_(actions), stretch_(stretch) {}

  // For an action that must take place in the end: how long from now it waits. Nothing while
  // fewer than `actions` took place in the last stretch, else until the oldest of them is a
  // stretch old. The action counts from then.
  shell::Duration next_delay(shell::MonotonicTime now);

  // For an action that is dropped rather than delayed: whether it takes place now, where it
  // counts. Refused while `actions` took place in the last stretch, and when one with the same
  // key did: a repeated action within the stretch takes place once.
  bool admits(shell::MonotonicTime now, std::string_view key);

 private:
  struct Action {
    shell::MonotonicTime at;
    std::string key;
  };

  // The times of the latest actions, oldest first; at most actions_. As no more than that many
  // fall in one stretch, they are all those of the last stretch.
  std::deque<Action> latest_;
  std::size_t actions_;
  shell::Duration stretch_;
};

}  // namespace kivo
