#pragma once

#include <curl/curl.h>

#include <expected>

#include "shell/http/http_error.hpp"

namespace kivo::shell {

// Sets a run of options on an easy handle and keeps the first failure, so the run is checked once.
class CurlOptionSetter {
 public:
  explicit CurlOptionSetter(CURL* easy) : easy_(easy) {}

  template <class Value>
  void set(CURLoption option, Value value) {
    if (code_ == CURLE_OK) {
      code_ = curl_easy_setopt(easy_, option, value);
    }
  }

  std::expected<void, HttpError> result() const {
    if (code_ != CURLE_OK) {
      return std::unexpected(HttpError{HttpErrorKind::setup_failed, curl_easy_strerror(code_)});
    }
    return {};
  }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

}  // namespace kivo::shell
