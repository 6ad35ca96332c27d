// "Update & restart": downloads the recorded offer, verifies it, waits until the wallet is idle
// and no recovery record is left, installs it and restarts into the new version. Once it has
// started, every failure reaches the banner as an "error" status with a fixed sentence and both
// install flags are cleared, so the user can retry.
#pragma once

#include <chrono>

#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::updates {

inline constexpr std::chrono::milliseconds idle_poll_interval{500};
inline constexpr std::chrono::seconds idle_wait_limit{180};

// A task. Refuses a caller other than the banner, a second install and a missing offer; answers
// null once a started install has failed (the banner has its status by then).
shell::Task<WalletResult<void>> update_install(const CommandCaller& caller);

}  // namespace kivo::updates
