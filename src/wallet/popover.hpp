// The wallet popover: the local wallet page in a transparent web view laid over the whole client
// area of the window "market". Created hidden on the first forwarded request and kept for the run.
#pragma once

#include "command/wallet_error.hpp"
#include "shell/app.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet {

inline constexpr std::string_view popover_label = "wallet";

// The wallet page on the shell's local page host.
Url wallet_page_url(const shell::App& app);

// Makes sure the popover exists or is being created; on the UI thread. Succeeds at once when
// another request is creating it: that request's wallet page will wake every waiter.
WalletResult<void> open_wallet_popover(shell::App& app, Broker& broker);

}  // namespace kivo::wallet
