/*
 * Implements the Linux `Updater`: `check` fetches the feed, reads its body chunk by chunk within
 * `max_feed_bytes` and hands the text to `read_update_feed`, while `download` returns the package
 * response unread for the caller to stream. Both go through `get`, which builds a fresh HTTPS-only
 * client per request with redirects off. `install` delegates to `install_version` and, only on
 * success, records the version that `current` named before. `restore_previous` reads that record
 * and points `current` back at it. `replaced_version_` is read and written only while `mutex_` is
 * held.
 */
#include "shell/updater/linux_updater.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "shell/http/build_http_client.hpp"

namespace kivo::shell {
namespace {

using std::chrono::milliseconds;

// Name resolution and the TLS handshake get at most this much of a request's time limit.
constexpr milliseconds connect_limit{10'000};

std::unexpected<UpdaterError> fail(std::string detail) {
  return std::unexpected(UpdaterError{std::move(detail)});
}

class LinuxUpdater final : public Updater {
 public:
  explicit LinuxUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  std::expected<std::optional<FeedOffer>, UpdaterError> check(milliseconds time_limit,
                                                              std::stop_token stop) override {
    const std::array accept{HttpHeader{"Accept", "application/json"}};
    auto response = get(settings_.feed_url, time_limit, accept, std::move(stop));
    if (!response)
      return fail(response.error().message);
    // Only 2xx counts; since redirects are not followed, a 3xx answer fails here too.
    if (response->status() < 200 || response->status() > 299)
      return fail("feed status " + std::to_string(response->status()));
    std::string text;
    for (;;) {
      auto chunk = response->next_chunk();
      if (!chunk)
        return fail(chunk.error().message);
      // An empty chunk marks the end of the body.
      if (!*chunk)
        break;
      // `text.size()` never exceeds `max_feed_bytes`, so the subtraction cannot wrap; with a limit
      // of 1000, 990 bytes held and a 20-byte chunk, 20 > 10 fails.
      if ((*chunk)->size() > max_feed_bytes - text.size())
        return fail("the feed is too large");
      text += **chunk;
    }
    auto offer = read_update_feed(text, settings_.running_version, feed_platform());
    if (!offer)
      return fail(offer.error().detail);
    return *offer;
  }

  std::expected<HttpResponse, HttpError> download(std::string_view url, milliseconds time_limit,
                                                  std::stop_token stop) override {
    const std::array accept{HttpHeader{"Accept", "application/octet-stream"}};
    return get(url, time_limit, accept, std::move(stop));
  }

  std::string_view public_key() const override { return settings_.public_key; }

  std::expected<std::filesystem::path, InstallError> install(std::string_view version,
                                                             std::string_view package,
                                                             const UnpackLimits& limits) override {
    auto installed = install_version(settings_.install_root, version, package, limits,
                                     settings_.running_version);
    if (!installed)
      return std::unexpected(installed.error());
    // Reached only after a successful install, so a failed one keeps the version recorded earlier.
    std::lock_guard lock(mutex_);
    replaced_version_ = std::move(installed->replaced_version);
    return std::move(installed->program);
  }

  std::expected<void, InstallError> restore_previous() override {
    std::string version;
    {
      std::lock_guard lock(mutex_);
      // The record is copied under the lock; `point_current_at` then runs without holding it.
      version = replaced_version_;
    }
    // Empty when no install has succeeded through this object, or when `current` named no version
    // before it.
    if (version.empty())
      return std::unexpected(InstallError{"no install replaced a version"});
    return point_current_at(settings_.install_root, version);
  }

  void tidy() override { tidy_install_tree(settings_.install_root, settings_.running_version); }

 private:
  // A client per request: each one carries its own time limit.
  std::expected<HttpResponse, HttpError> get(std::string_view url, milliseconds time_limit,
                                             std::span<const HttpHeader> headers,
                                             std::stop_token stop) const {
    HttpClientOptions options;
    options.https_only = true;
    options.follow_redirects = false;
    options.total_timeout = time_limit;
    // A 3 s limit gives a 3 s connect limit; a 60 s limit gives 10 s.
    options.connect_timeout = std::min(time_limit, connect_limit);
    options.user_agent = settings_.user_agent;
    options.ca_file = settings_.ca_file;
    options.stop = std::move(stop);
    auto client = build_http_client(std::move(options));
    if (!client)
      return std::unexpected(client.error());
    return (*client)->get(url, headers);
  }

  UpdaterSettings settings_;
  std::mutex mutex_;
  // What `current` named before this run's install.
  std::string replaced_version_;
};

}  // namespace

// "~/apps" becomes the home folder joined with "apps"; "~" alone or "~name/…" is taken literally.
std::filesystem::path install_root_from_setting(std::string_view setting) {
  if (setting.starts_with("~/"))
    return std::filesystem::path(g_get_home_dir()) / setting.substr(2);
  return std::filesystem::path(setting);
}

std::unique_ptr<Updater> make_linux_updater(UpdaterSettings settings) {
  return std::make_unique<LinuxUpdater>(std::move(settings));
}

}  // namespace kivo::shell
