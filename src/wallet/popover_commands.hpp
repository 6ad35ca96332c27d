// The wallet page's commands about the popover, the window and the market page. Each starts with
// the local wallet caller check and answers null when it succeeds, except wallet_context.
#pragma once

#include <optional>
#include <string>

#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "json/json.hpp"
#include "shell/runtime/task.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet {

// On the UI thread, so that they take effect in the order the page sent them: the page sends them
// back to back (a dialog ends as the next begins; a pane with a secret follows one without), and
// two tasks could hand their window work over in the other order.

// Shows or hides the popover, lays the window out and tells the market page whether it is seen.
WalletResult<void> wallet_visible(const CommandCaller& caller, bool visible);

// Keeps the window that holds the popover out of screen captures, or lets it be captured again.
// Where the platform has no such exclusion this succeeds without effect.
WalletResult<void> wallet_protection(const CommandCaller& caller, bool is_protected);

// Tasks: their window and web-view work is handed to the UI thread and awaited.

// Navigates the market web view to one of its profile sections; the navigation cancels every
// pending wallet request on its way.
shell::Task<WalletResult<void>> wallet_visit(const CommandCaller& caller, std::string section);

// {"active","epoch"}: whether the market page may be served now, and the broker's epoch.
shell::Task<WalletResult<json::Value>> wallet_context(const CommandCaller& caller, Broker& broker);

// On the UI thread: reports the connected account (or none) to the market page. The broker holds
// no account: the market page learns it from this report only.
WalletResult<void> wallet_session(const CommandCaller& caller, Broker& broker,
                                  std::optional<std::string> address, bool connected);

}  // namespace kivo::wallet
