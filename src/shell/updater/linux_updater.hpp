// The update service on Linux: the feed and packages over HTTPS with the platform HTTP client, and
// installs into the per-user install tree.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater/semantic_version.hpp"
#include "shell/updater/updater.hpp"

namespace kivo::shell {

struct UpdaterSettings {
  std::string feed_url;
  std::string public_key;
  SemanticVersion running_version;
  std::filesystem::path install_root;
  // Sent with every request.
  std::string user_agent;
  // Trust exactly these certificates instead of the system store (test builds).
  std::optional<std::filesystem::path> ca_file;
};

// The install root as a build setting names it: a leading "~/" is the user's home folder.
std::filesystem::path install_root_from_setting(std::string_view setting);

std::unique_ptr<Updater> make_linux_updater(UpdaterSettings settings);

}  // namespace kivo::shell
