#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace kivo::shell {

struct HttpClientOptions {
  // Any other scheme is refused before a connection is made; a redirect to one as well.
  bool https_only = true;
  // When false a redirect answer is handed to the caller as it came.
  bool follow_redirects = false;
  // Both limits must be positive: a request without one could hold a blocking-pool thread forever.
  // The connect limit covers name resolution and the TLS handshake; the total limit runs from the
  // start of the request to the end of its body.
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  // None sends no User-Agent header at all.
  std::optional<std::string> user_agent{};
  // Trust exactly the certificates in this PEM file instead of the system store.
  std::optional<std::filesystem::path> ca_file{};
  // A request under way when a stop is requested ends at once with `cancelled`, however long its
  // time limits would still let it run.
  std::stop_token stop{};
};

// The client that fetches the runtime manifest: HTTPS only, redirects never followed, 3 s to
// connect, 5 s in all, no user agent, the system certificate store.
HttpClientOptions manifest_http_client_options();

}  // namespace kivo::shell
