#pragma once

#include <expected>
#include <memory>

#include "shell/http/http_client.hpp"
#include "shell/http/http_client_options.hpp"

namespace kivo::shell {

// Fails when the options leave a limit out, name a CA file that is not there, or when the TLS
// provider cannot be set up.
std::expected<std::unique_ptr<HttpClient>, HttpError> build_http_client(HttpClientOptions options);

}  // namespace kivo::shell
