// The update service of the platform: checks the feed for a newer version, downloads a package,
// and installs a verified one. Every call blocks (network, disk), so callers run them on the
// blocking pool. Verification is verify_minisign (shell/updater/minisign.hpp) with public_key().
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell/http/http_client.hpp"
#include "shell/updater/install_tree.hpp"
#include "shell/updater/update_feed.hpp"

namespace kivo::shell {

struct UpdaterError {
  std::string detail;  // for tests; never shown
};

class Updater {
 public:
  virtual ~Updater() = default;

  // The offer of a version newer than the running one, none when the feed offers nothing, or why
  // the feed could not be read within the time limit or before a stop was requested.
  virtual std::expected<std::optional<FeedOffer>, UpdaterError> check(
      std::chrono::milliseconds time_limit, std::stop_token stop) = 0;

  // GET of a package with Accept "application/octet-stream"; the time limit covers the whole
  // request, body included, and a requested stop ends it at once. The caller reads the status,
  // the length and the body's chunks.
  virtual std::expected<HttpResponse, HttpError> download(std::string_view url,
                                                          std::chrono::milliseconds time_limit,
                                                          std::stop_token stop) = 0;

  // Base64 of the Minisign public-key file that packages must be signed with.
  virtual std::string_view public_key() const = 0;

  // Installs verified package bytes of this version within the limits. Gives the program to start
  // in place of the running one.
  virtual std::expected<std::filesystem::path, InstallError> install(
      std::string_view version, std::string_view package, const UnpackLimits& limits) = 0;

  // The installed program could not be started: the launcher is to start the version that the
  // last install replaced again.
  virtual std::expected<void, InstallError> restore_previous() = 0;

  // Removes what interrupted installs and versions no longer needed left behind.
  virtual void tidy() = 0;
};

}  // namespace kivo::shell
