/*
 * Holds the three states for file URLs. file_state resolves a reference against a file base or
 * starts a path. file_slash_state handles a single leading slash and may carry over the base's
 * drive letter. file_host_state reads the host after two slashes and treats a drive letter, an
 * empty host and "localhost" specially.
 */
#include "url/host.hpp"
#include "url/parser.hpp"
#include "url/windows_drive_letter.hpp"

namespace kivo::url_internal {

bool UrlParser::file_state(int c) {
  url_.scheme = "file";
  // The host starts as an empty string, not null, and only a file base or a parsed host replaces
  // it.
  url_.host = "";
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
    return true;
  }
  if (!base_ || base_->scheme != "file") {
    state_ = State::path;
    --pointer_;
    return true;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != end_of_input) {
    url_.query.reset();
    if (starts_with_windows_drive_letter(rest())) {
      url_.path.clear();
    } else {
      shorten_path();
    }
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool UrlParser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
    return true;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(rest()) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path.front())) {
      url_.path.push_back(base_->path.front());
    }
  }
  state_ = State::path;
  --pointer_;
  return true;
}

bool UrlParser::file_host_state(int c) {
  if (c != end_of_input && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  // The terminating byte is re-read by whichever state follows.
  --pointer_;
  if (is_windows_drive_letter(buffer_)) {
    // "file://C:/" names a drive, not a host: the buffer becomes the first path segment.
    state_ = State::path;
    // buffer_ is left full, so path_state finishes the drive-letter segment from it.
    return true;
  }
  if (buffer_.empty()) {
    url_.host = "";
    state_ = State::path_start;
    return true;
  }
  std::optional<std::string> host = parse_host(buffer_, false);
  if (!host)
    return false;
  if (*host == "localhost")
    host->clear();
  url_.host = std::move(host);
  buffer_.clear();
  state_ = State::path_start;
  return true;
}

}  // namespace kivo::url_internal
