#include "main/focus_market_window.hpp"

namespace kivo {

void focus_market_window(shell::App& app, const std::vector<std::string>&, const std::string&) {
  auto window = app.find_window("market");
  if (!window)
    return;
  // Each step is tried even when the one before failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->focus();
}

}  // namespace kivo
