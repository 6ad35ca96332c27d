// The caller checks every wallet command starts with. Both read the caller's current address, so
// they run on the UI thread.
#pragma once

#include "command/wallet_error.hpp"
#include "shell/app.hpp"
#include "shell/web_view.hpp"

namespace kivo::wallet {

// The wallet popover on its own page "/wallet.html" of the local origin (or of localhost over
// http or https); port, query and fragment do not matter.
WalletResult<void> require_local_wallet_caller(const shell::WebView& caller,
                                               const shell::LocalOrigin& local_origin);

// The market web view on an allowed market page. Every failure looks like a cancelled request to
// the market page.
WalletResult<void> require_market_caller(const shell::WebView& caller);

}  // namespace kivo::wallet
