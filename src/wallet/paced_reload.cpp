#include "wallet/paced_reload.hpp"

#include <chrono>
#include <utility>

#include "shell/runtime/runtime.hpp"
#include "shell/web_view.hpp"

namespace kivo::wallet {
namespace {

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

Pacer reload_pacer() {
  return Pacer(3, std::chrono::minutes(1));
}

void reload_paced(shell::App& app, Pacer& pacer, std::string label, Url url) {
  const shell::Duration delay = pacer.next_delay(app.runtime().clock().now());
  if (delay == shell::Duration::zero()) {
    load_again(app, label, url);
    return;
  }
  app.runtime().start_task(reload_later(app, std::move(label), std::move(url), delay));
}

}  // namespace kivo::wallet
