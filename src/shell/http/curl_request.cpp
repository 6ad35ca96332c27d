#include "shell/http/curl_request.hpp"

#include <algorithm>
#include <string>

#include "shell/http/curl_option_setter.hpp"

namespace kivo::shell {

namespace {

bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_field_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) { return is_token_char(c); });
}

HttpError invalid(std::string message) {
  return HttpError{HttpErrorKind::invalid_request, std::move(message)};
}

}  // namespace

bool is_sendable_field_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::expected<void, HttpError> configure_get(CURL* easy, const HttpClientOptions& options,
                                             std::string_view url) {
  // curl reads the URL as a C string, so a NUL would silently cut it short.
  if (url.find('\0') != std::string_view::npos) {
    return std::unexpected(invalid("the URL contains a NUL character"));
  }
  const std::string url_text(url);
  // Only HTTP is ever spoken, so curl's other protocols (file:, ftp:, ...) are never reachable.
  const char* protocols = options.https_only ? "https" : "http,https";

  CurlOptionSetter curl_options(easy);
  curl_options.set(CURLOPT_URL, url_text.c_str());
  curl_options.set(CURLOPT_PROTOCOLS_STR, protocols);
  curl_options.set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_options.set(CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  if (options.user_agent) {
    curl_options.set(CURLOPT_USERAGENT, options.user_agent->c_str());
  }
  if (options.ca_file) {
    // The file replaces the system store rather than adding to it.
    curl_options.set(CURLOPT_CAINFO, options.ca_file->c_str());
    curl_options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  return curl_options.result();
}

std::expected<CurlSlist, HttpError> header_list(std::span<const HttpHeader> headers) {
  CurlSlist list;
  for (const HttpHeader& header : headers) {
    if (!is_field_name(header.name)) {
      return std::unexpected(invalid("the header name \"" + header.name + "\" is not a token"));
    }
    if (!is_sendable_field_value(header.value)) {
      return std::unexpected(
          invalid("the value of the header " + header.name + " contains a line break or NUL"));
    }
    // curl reads "Name:" as "send no such field"; an empty field is written "Name;".
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* appended = curl_slist_append(list.get(), line.c_str());
    if (appended == nullptr) {
      return std::unexpected(HttpError{HttpErrorKind::setup_failed, "out of memory"});
    }
    (void)list.release();
    list.reset(appended);
  }
  return list;
}

}  // namespace kivo::shell
