#pragma once

#include <expected>

#include "shell/http/http_error.hpp"

namespace kivo::shell {

// Sets up the process-wide TLS and HTTP library state. Only the first call in a process installs
// it; every later call reports tls_provider_already_installed, which start-up ignores.
std::expected<void, HttpError> install_tls_provider();

// The same set-up for code that only needs it done, whoever did it first.
std::expected<void, HttpError> ensure_tls_provider();

}  // namespace kivo::shell
