// What the update task and the install use of the platform: the update service, the file system
// that lists the recovery folder, and the per-user data folder. Registered as shared state.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "shell/files/file_system.hpp"
#include "shell/updater/updater.hpp"

namespace kivo::updates {

struct UpdateService {
  std::unique_ptr<shell::Updater> updater;
  std::unique_ptr<shell::FileSystem> files;
  // None when the folder could not be determined: an install then cannot check for recovery
  // records and does not start.
  std::optional<std::filesystem::path> data_folder;
};

}  // namespace kivo::updates
