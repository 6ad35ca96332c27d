// Reloads of a page whose engine process ended. A page that ends its process again as soon as it
// loads (a crash loop, or a page that does so on purpose) must not keep the machine reloading it,
// so the reloads of one web view are paced: at most a few in any minute.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "shell/app.hpp"
#include "shell/runtime/clock.hpp"
#include "url/url.hpp"

namespace kivo::wallet {

class ReloadPacer {
 public:
  static constexpr std::size_t reloads_per_minute = 3;

  // How long from now the next reload waits: nothing while fewer than reloads_per_minute came in
  // the last minute, else until the oldest of them is a minute old. That reload counts from then.
  shell::Duration next_delay(shell::MonotonicTime now);

 private:
  // The times of the latest reloads, oldest first; at most reloads_per_minute.
  std::deque<shell::MonotonicTime> latest_;
};

// On the UI thread: the web view with this label loads url again, at once or when the pacer lets
// it (a view gone by then loads nothing).
void reload_paced(shell::App& app, ReloadPacer& pacer, std::string label, Url url);

}  // namespace kivo::wallet
