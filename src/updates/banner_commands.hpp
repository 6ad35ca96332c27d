// The banner page's synchronous commands. Both start with the banner caller check and run on the
// UI thread.
#pragma once

#include <memory>
#include <string>

#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "shell/invocation.hpp"
#include "shell/page_channel.hpp"
#include "updates/updates.hpp"

namespace kivo::updates {

// Refuses a dismissal or a second install while one runs.
WalletError update_in_progress_error();

// Registers the page's status channel (replacing an earlier one) and answers the current status,
// written as every status is, its keys in their own order.
WalletResult<shell::JsonText> update_ready(const CommandCaller& caller, Updates& updates,
                                           std::shared_ptr<shell::PageChannel> channel);

// Hides the banner until another version is offered, and gives the market page the focus.
// Refused while an install runs.
WalletResult<void> update_dismiss(const CommandCaller& caller, Updates& updates);

}  // namespace kivo::updates
