#include "wallet/paced_reload.hpp"

#include <chrono>
#include <utility>

#include "shell/runtime/runtime.hpp"
#include "shell/web_view.hpp"

namespace kivo::wallet {
namespace {

constexpr std::chrono::minutes pacing_window{1};

void load_again(shell::App& app, const std::string& label, const Url& url) {
  if (auto view = app.find_web_view(label))
    (void)view->navigate(url);
}

// The hand-over to the UI thread captures by reference only: GCC 12 may destroy a temporary of a
// co_await expression twice.
shell::Task<> reload_later(shell::App& app, std::string label, Url url, shell::Duration delay) {
  co_await app.runtime().sleep_for(delay);
  co_await app.runtime().on_ui([&] { load_again(app, label, url); });
}

}  // namespace

shell::Duration ReloadPacer::next_delay(shell::MonotonicTime now) {
  shell::MonotonicTime at = now;
  if (latest_.size() == reloads_per_minute) {
    at = std::max(now, latest_.front() + pacing_window);
    latest_.pop_front();
  }
  latest_.push_back(at);
  return at - now;
}

void reload_paced(shell::App& app, ReloadPacer& pacer, std::string label, Url url) {
  const shell::Duration delay = pacer.next_delay(app.runtime().clock().now());
  if (delay == shell::Duration::zero()) {
    load_again(app, label, url);
    return;
  }
  app.runtime().start_task(reload_later(app, std::move(label), std::move(url), delay));
}

}  // namespace kivo::wallet
