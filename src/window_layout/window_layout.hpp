// Divides the client area of the window "market" between the market web view and the update
// banner. The wallet popover and the updater both change what it depends on, and it reads both of
// their records, so it belongs to neither.
#pragma once

#include <string_view>

#include "shell/app.hpp"

namespace kivo {

inline constexpr std::string_view banner_label = "updater";

// On the UI thread. The banner takes a strip at the bottom while an update is recorded and not
// dismissed and the wallet popover is hidden; otherwise the market web view fills the window.
// Every failure inside is skipped: a missing window or unreadable size moves nothing.
void layout_market_and_banner(shell::App& app);

}  // namespace kivo
