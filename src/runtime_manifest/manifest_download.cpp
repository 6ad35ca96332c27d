/*
 * Streams a GET body chunk by chunk, capped at max_envelope_size.
 */
#include "runtime_manifest/manifest_download.hpp"

#include "runtime_manifest/verify_runtime_envelope.hpp"

namespace kivo::runtime_manifest {

std::optional<std::string> download_envelope(const shell::HttpClient& client,
                                             std::string_view url) {
  auto response = client.get(url, {});
  if (!response || response->status() != 200)
    return std::nullopt;
  if (response->content_length() && *response->content_length() > max_envelope_size)
    return std::nullopt;
  std::string body;
  while (true) {
    auto chunk = response->next_chunk();
    // An outer failure is a read error; an empty inner value marks the end of the body.
    if (!chunk)
      return std::nullopt;
    if (!*chunk)
      return body;
    // Written as a subtraction so that it cannot overflow; body.size() never exceeds the cap, so
    // the subtraction cannot wrap.
    if ((*chunk)->size() > max_envelope_size - body.size())
      return std::nullopt;
    body += **chunk;
  }
}

}  // namespace kivo::runtime_manifest
