// One network fetch of the manifest envelope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/http/http_client.hpp"

namespace kivo::runtime_manifest {

// A GET of `url` without headers of its own. The body of a 200 answer, or none when the request
// fails or times out, the status is anything else (a redirect included), or the declared length
// or the body itself passes max_envelope_size; an oversized body is dropped as soon as it shows.
// Blocks until the answer is in: run it on the blocking pool.
std::optional<std::string> download_envelope(const shell::HttpClient& client, std::string_view url);

}  // namespace kivo::runtime_manifest
