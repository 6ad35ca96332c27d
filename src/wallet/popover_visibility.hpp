// Showing and hiding the wallet popover, with what the rest of the window must follow: the
// update banner's place, the market page's visibility, the keyboard focus and the capture
// exclusion.
#pragma once

#include "command/wallet_error.hpp"
#include "shell/app.hpp"
#include "shell/web_view.hpp"

namespace kivo::wallet {

// On the UI thread. Records whether the popover is shown, lays out the window, covers the market
// view when the popover is to show and tells the market page whether it is seen; then shows and
// focuses the popover, or hides it, uncovers the market view, switches the capture exclusion off
// and gives the market web view the focus. The record, layout and report have taken effect even
// when showing or hiding fails, which is the cancel error.
WalletResult<void> set_popover_visible(shell::App& app, shell::WebView& popover, bool visible);

}  // namespace kivo::wallet
