// The event handler of the window "market": it keeps the market page, the update banner and the
// wallet popover in place, tells the market page whether the user really sees it, cancels pending
// wallet requests when the user leaves the window, and decides what closing the window does.
#pragma once

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace kivo {

// On the UI thread, for every event of the window "market". Sizes and focus changes lay the window
// out and report the market page's visibility; a close ends the program with exit code 0 unless an
// update is being installed, which refuses it silently. Every other event does nothing.
void on_market_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace kivo
