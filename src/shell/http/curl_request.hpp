#pragma once

#include <curl/curl.h>

#include <expected>
#include <span>
#include <string_view>

#include "shell/http/curl_handles.hpp"
#include "shell/http/http_client.hpp"
#include "shell/http/http_client_options.hpp"

namespace kivo::shell {

// Sets what a GET may reach and how long it may take on a fresh easy handle.
std::expected<void, HttpError> configure_get(CURL* easy, const HttpClientOptions& options,
                                             std::string_view url);

// The request's own header fields in curl's form. A field that could split the request or add
// fields of its own (a line break, a bad name) is refused before anything is sent.
std::expected<CurlSlist, HttpError> header_list(std::span<const HttpHeader> headers);

// True when the text can travel as a field value: no line break and no NUL.
bool is_sendable_field_value(std::string_view value);

}  // namespace kivo::shell
