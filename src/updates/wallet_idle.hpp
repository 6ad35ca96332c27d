// The install's idle test: no wallet request is pending or in flight, the popover is neither
// opening nor shown, and no broadcast recovery record is left. When the wallet is idle the test
// marks the broker as installing in the same critical section, so no request can start between.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/files/file_system.hpp"
#include "wallet/broker.hpp"

namespace kivo::updates {

// A recovery file whose name begins with this keeps an install waiting.
inline constexpr std::string_view broadcast_file_prefix = "kivostall.broadcast.";

// Takes the broker's state lock, then its storage lock, so that a storage operation under way
// finishes before the folder is listed. True when idle; update_installing is then set. A missing
// folder holds nothing; a folder that cannot be listed counts as not idle.
bool mark_installing_when_idle(wallet::Broker& broker, shell::FileSystem& files,
                               const std::filesystem::path& recovery_folder);

}  // namespace kivo::updates
