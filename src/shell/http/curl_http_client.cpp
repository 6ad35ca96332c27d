/*
 * Builds the curl-backed HttpClient. build_http_client sets up the global curl state, checks the
 * options and only then creates the client. Each get() makes a fresh CurlTransfer and pumps it
 * until the headers are in. It copies status, length and headers into an HttpResponse and hands
 * over the transfer itself as the body, so the rest of the download is pulled later.
 */
#include <curl/curl.h>

#include <system_error>
#include <utility>

#include "shell/http/build_http_client.hpp"
#include "shell/http/curl_request.hpp"
#include "shell/http/curl_transfer.hpp"
#include "shell/http/tls_provider.hpp"

namespace kivo::shell {

namespace {

// Holds only options that never change, so concurrent get() calls share nothing: each request
// has handles of its own.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  std::expected<HttpResponse, HttpError> get(std::string_view url,
                                             std::span<const HttpHeader> headers) const override {
    auto transfer = CurlTransfer::create(options_, url, headers);
    if (!transfer) {
      return std::unexpected(std::move(transfer.error()));
    }
    if (auto answered = (*transfer)->await_headers(); !answered) {
      return std::unexpected(std::move(answered.error()));
    }
    // The metadata is read here, before the transfer is moved into the response, because the
    // unique_ptr is empty after the move.
    const CurlTransfer& answer = **transfer;
    int status = answer.status();
    std::optional<std::uint64_t> content_length = answer.content_length();
    std::vector<HttpHeader> response_headers = answer.response_headers();
    return HttpResponse(status, content_length, std::move(response_headers), std::move(*transfer));
  }

 private:
  HttpClientOptions options_;
};

HttpError setup_error(std::string message) {
  return HttpError{HttpErrorKind::setup_failed, std::move(message)};
}

std::expected<void, HttpError> check_options(const HttpClientOptions& options) {
  if (options.connect_timeout.count() <= 0) {
    return std::unexpected(setup_error("the connect time limit must be positive"));
  }
  if (options.total_timeout.count() <= 0) {
    return std::unexpected(setup_error("the total time limit must be positive"));
  }
  // The same rule as for request header values.
  if (options.user_agent && !is_sendable_field_value(*options.user_agent)) {
    return std::unexpected(setup_error("the user agent contains a line break or NUL"));
  }
  if (options.ca_file) {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; any error simply
    // reads as not a file.
    if (!std::filesystem::is_regular_file(*options.ca_file, error)) {
      return std::unexpected(
          setup_error("the CA file " + options.ca_file->string() + " is not a file"));
    }
  }
  // Without TLS, curl could not speak HTTPS, so the client is refused at build time rather than
  // failing on every request.
  if ((curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL) == 0) {
    return std::unexpected(setup_error("libcurl has no TLS support"));
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<HttpClient>, HttpError> build_http_client(HttpClientOptions options) {
  // Runs first, so the global curl state exists before any handle is made; an install that
  // happened earlier counts as success.
  if (auto provider = ensure_tls_provider(); !provider) {
    return std::unexpected(std::move(provider.error()));
  }
  if (auto checked = check_options(options); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::make_unique<CurlHttpClient>(std::move(options));
}

}  // namespace kivo::shell
