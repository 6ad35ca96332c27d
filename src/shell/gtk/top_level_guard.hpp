// Keeps a view's top-level page to the addresses its patterns allow, inside the engine, so a
// refused navigation is stopped before any request leaves for it.
//
// Two layers do it. A script in a world of its own cancels every navigation the page starts
// towards another address, before the engine starts it: nothing is sent, nothing the page has in
// flight is aborted, and the view is told which address the page asked for. The engine's content
// rules then block every top-level document load the script did not see (a navigation started by
// a frame, a redirect), again before its request is sent.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace kivo::shell::gtk {

// The script world and its message handler; the page's own scripts reach neither.
inline constexpr std::string_view guard_world_name = "kivo-top-level-guard";
inline constexpr std::string_view refused_navigation_handler = "kivoRefusedNavigation";

// The engine's content rules: every top-level document is blocked, then each pattern lifts the
// block for what it matches.
std::string top_level_rules(const std::vector<std::string>& patterns);

// The script that cancels a navigation whose destination no pattern matches and posts its address
// to the handler.
std::string top_level_guard_script(const std::vector<std::string>& patterns);

// Turns on the engine's navigation events, which the script listens to; false where the engine
// has none, and only the content rules guard.
bool enable_navigation_events(WebKitSettings* settings);

}  // namespace kivo::shell::gtk
