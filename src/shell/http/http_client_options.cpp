/*
 * Builds the fixed options for fetching the runtime manifest; the stop token is left default, so
 * those requests cannot be stopped.
 */
#include "shell/http/http_client_options.hpp"

namespace kivo::shell {

HttpClientOptions manifest_http_client_options() {
  using namespace std::chrono_literals;
  return HttpClientOptions{
      .https_only = true,
      .follow_redirects = false,
      .connect_timeout = 3s,
      .total_timeout = 5s,
      .user_agent = std::nullopt,
      .ca_file = std::nullopt,
  };
}

}  // namespace kivo::shell
