#pragma once

#include <curl/curl.h>

#include "shell/http/http_error.hpp"

namespace kivo::shell {

// detail is curl's error buffer for the transfer; empty when curl wrote nothing there.
HttpError http_error_from_curl(CURLcode code, const char* detail);
HttpError http_error_from_multi(CURLMcode code);

}  // namespace kivo::shell
