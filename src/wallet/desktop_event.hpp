// How native code tells the market page about the wallet: a DesktopEvent {"name","value"} handed
// to the page's window.__kivoDesktopEvent, when the page has one.
#pragma once

#include <string_view>

#include "json/json.hpp"
#include "shell/app.hpp"

namespace kivo::wallet {

// On the UI thread. Never fails: without a market web view nothing happens, and the script's
// outcome is not looked at.
void emit_desktop_event(shell::App& app, std::string_view name, const json::Value& value);

}  // namespace kivo::wallet
