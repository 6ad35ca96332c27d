// An update service whose feed, downloads and installs the test scripts: for the timing of checks
// on the virtual clock, exact download chunks, and failures a real service cannot be made to give
// on demand. Safe to use from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/testing/virtual_clock.hpp"
#include "shell/updater/updater.hpp"

namespace kivo::shell::testing {

struct ScriptedDownload {
  int status = 200;
  std::optional<std::uint64_t> content_length;
  // Each chunk in order; a failure ends the body with a transfer error after the chunks before it.
  std::vector<std::string> chunks;
  bool fails_after_chunks = false;
  // The request fails before any answer (no connection).
  bool connection_fails = false;
};

class TestUpdater final : public Updater {
 public:
  explicit TestUpdater(VirtualClock& clock) : clock_(clock) {}

  std::expected<std::optional<FeedOffer>, UpdaterError> check(std::chrono::milliseconds time_limit,
                                                              std::stop_token stop) override;
  std::expected<HttpResponse, HttpError> download(std::string_view url,
                                                  std::chrono::milliseconds time_limit,
                                                  std::stop_token stop) override;
  std::string_view public_key() const override { return public_key_; }
  std::expected<std::filesystem::path, InstallError> install(std::string_view version,
                                                             std::string_view package,
                                                             const UnpackLimits& limits) override;
  std::expected<void, InstallError> restore_previous() override;
  void tidy() override { ++tidy_count_; }

  // What every later check answers; none offers nothing, an error fails the check.
  void set_feed(std::expected<std::optional<FeedOffer>, UpdaterError> answer);
  // Each check moves the virtual clock on by this much, as a slow feed would.
  void set_check_duration(Duration duration) { check_duration_ = duration.count(); }
  // Runs inside every later check, on the blocking pool, as if it happened while the feed loads.
  void set_on_check(std::function<void()> on_check);
  void set_download(ScriptedDownload download);
  void set_public_key(std::string key) { public_key_ = std::move(key); }
  // Runs inside install, on the blocking pool; its result is the install's. By default installs
  // succeed with the program "/installed/bin/kivostall-desktop".
  void set_install(
      std::function<std::expected<std::filesystem::path, InstallError>(std::string_view)> install);

  int check_count() const { return check_count_.load(); }
  int tidy_count() const { return tidy_count_.load(); }
  int restore_count() const { return restore_count_.load(); }
  std::chrono::milliseconds last_check_limit() const;
  int download_count() const { return download_count_.load(); }
  std::chrono::milliseconds last_download_limit() const;
  std::string last_download_url() const;
  // The version and bytes of every install call, in order.
  std::vector<std::pair<std::string, std::string>> installs() const;

 private:
  VirtualClock& clock_;
  std::string public_key_;
  std::atomic<Duration::rep> check_duration_{0};
  std::atomic<int> check_count_{0};
  std::atomic<int> download_count_{0};
  std::atomic<int> tidy_count_{0};
  std::atomic<int> restore_count_{0};
  mutable std::mutex mutex_;
  std::expected<std::optional<FeedOffer>, UpdaterError> feed_{std::nullopt};
  std::function<void()> on_check_;
  ScriptedDownload download_;
  std::function<std::expected<std::filesystem::path, InstallError>(std::string_view)> install_;
  std::chrono::milliseconds last_check_limit_{0};
  std::chrono::milliseconds last_download_limit_{0};
  std::string last_download_url_;
  std::vector<std::pair<std::string, std::string>> installs_;
};

}  // namespace kivo::shell::testing
