/*
 * Runs curl's process-wide initialisation at most once, under a mutex so that two racing first
 * calls cannot both run it. A failed attempt leaves the flag false, so a later call tries again.
 */
#include "shell/http/tls_provider.hpp"

#include <curl/curl.h>

#include <mutex>

namespace kivo::shell {

namespace {

// curl_global_init is not thread-safe and must run once before any handle exists.
std::mutex provider_mutex;
bool provider_installed = false;

}  // namespace

std::expected<void, HttpError> install_tls_provider() {
  std::scoped_lock lock(provider_mutex);
  if (provider_installed) {
    return std::unexpected(HttpError{HttpErrorKind::tls_provider_already_installed,
                                     "the TLS provider is already installed"});
  }
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(HttpError{HttpErrorKind::setup_failed, curl_easy_strerror(code)});
  }
  provider_installed = true;
  return {};
}

std::expected<void, HttpError> ensure_tls_provider() {
  auto installed = install_tls_provider();
  // Only the already-installed outcome becomes success; a real set-up failure still reaches the
  // caller.
  if (!installed && installed.error().kind == HttpErrorKind::tls_provider_already_installed) {
    return {};
  }
  return installed;
}

}  // namespace kivo::shell
