/*
 * Builds a JSON object of name and value and evaluates a script handing it to the market page's
 * handler, if the page defines one.
 */
#include "wallet/desktop_event.hpp"

#include <string>

namespace kivo::wallet {

void emit_desktop_event(shell::App& app, std::string_view name, const json::Value& value) {
  auto market = app.find_web_view("market");
  if (!market)
    return;
  const json::Value name_value = std::string(name);
  const std::string event = json::write_fields({{"name", name_value}, {"value", value}});
  (void)market->evaluate_script("window.__kivoDesktopEvent?.(" + event + ")");
}

}  // namespace kivo::wallet
