/*
 * Stands in for the update service with answers the test sets beforehand. Most setters and the
 * recorded values share one mutex, and the counters are atomics. Callbacks given by the test are
 * copied under the lock and run outside it, so they can call the setters themselves without
 * blocking on the same mutex. Downloads hand out a body that replays the scripted chunks.
 */
#include "shell/testing/test_updater.hpp"

#include <memory>

namespace kivo::shell::testing {
namespace {

class ScriptedBody final : public HttpBody {
 public:
  explicit ScriptedBody(ScriptedDownload script) : script_(std::move(script)) {}

  // Returns the chunks in order, then either a transfer error when fails_after_chunks is set or
  // nullopt, the end of the body, on every later call.
  HttpChunk next_chunk() override {
    if (next_ < script_.chunks.size())
      return script_.chunks[next_++];
    if (script_.fails_after_chunks)
      return std::unexpected(HttpError{HttpErrorKind::transfer_failed, "scripted body failure"});
    return std::nullopt;
  }

 private:
  ScriptedDownload script_;
  std::size_t next_ = 0;
};

}  // namespace

std::expected<std::optional<FeedOffer>, UpdaterError> TestUpdater::check(
    std::chrono::milliseconds time_limit, std::stop_token /*stop*/) {
  // The clock moves before on_check runs, so the callback sees the time after the slow feed.
  clock_.advance(Duration(check_duration_.load()));
  std::function<void()> on_check;
  {
    std::lock_guard lock(mutex_);
    on_check = on_check_;
  }
  if (on_check)
    on_check();
  std::lock_guard lock(mutex_);
  // The limit and count are stored after the callback, so a callback that reads them sees the
  // previous check's values.
  last_check_limit_ = time_limit;
  ++check_count_;
  return feed_;
}

std::expected<HttpResponse, HttpError> TestUpdater::download(std::string_view url,
                                                             std::chrono::milliseconds time_limit,
                                                             std::stop_token /*stop*/) {
  std::lock_guard lock(mutex_);
  ++download_count_;
  last_download_url_ = std::string(url);
  last_download_limit_ = time_limit;
  if (download_.connection_fails)
    return std::unexpected(HttpError{HttpErrorKind::connect_failed, "scripted connect failure"});
  // The body copies the script, so a later set_download leaves a download already started
  // unchanged.
  return HttpResponse(download_.status, download_.content_length, {},
                      std::make_unique<ScriptedBody>(download_));
}

std::expected<std::filesystem::path, InstallError> TestUpdater::install(
    std::string_view version, std::string_view package, const UnpackLimits& /*limits*/) {
  // Each call is recorded before the test's install runs, failing installs included.
  std::function<std::expected<std::filesystem::path, InstallError>(std::string_view)> install;
  {
    std::lock_guard lock(mutex_);
    installs_.emplace_back(std::string(version), std::string(package));
    install = install_;
  }
  if (install)
    return install(version);
  return std::filesystem::path("/installed/bin/kivostall-desktop");
}

std::expected<void, InstallError> TestUpdater::restore_previous() {
  // Counted without the mutex; the counter is atomic.
  ++restore_count_;
  return {};
}

void TestUpdater::set_feed(std::expected<std::optional<FeedOffer>, UpdaterError> answer) {
  std::lock_guard lock(mutex_);
  feed_ = std::move(answer);
}

void TestUpdater::set_on_check(std::function<void()> on_check) {
  std::lock_guard lock(mutex_);
  on_check_ = std::move(on_check);
}

void TestUpdater::set_download(ScriptedDownload download) {
  std::lock_guard lock(mutex_);
  download_ = std::move(download);
}

void TestUpdater::set_install(
    std::function<std::expected<std::filesystem::path, InstallError>(std::string_view)> install) {
  std::lock_guard lock(mutex_);
  install_ = std::move(install);
}

std::chrono::milliseconds TestUpdater::last_check_limit() const {
  std::lock_guard lock(mutex_);
  return last_check_limit_;
}

std::chrono::milliseconds TestUpdater::last_download_limit() const {
  std::lock_guard lock(mutex_);
  return last_download_limit_;
}

std::string TestUpdater::last_download_url() const {
  std::lock_guard lock(mutex_);
  return last_download_url_;
}

std::vector<std::pair<std::string, std::string>> TestUpdater::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}

}  // namespace kivo::shell::testing
