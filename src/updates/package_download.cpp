/*
 * Downloads the offered package into memory through the updater, reporting progress to the banner,
 * then checks it. download streams the body chunk by chunk and enforces max_package_bytes, first
 * on the announced length and then on the pieces as they arrive. download_verified_package then
 * checks the minisign signature against the updater's public key. It also requires the trusted
 * comment to name the offer's version and published file name.
 */
#include "updates/package_download.hpp"

#include <algorithm>
#include <limits>

#include "shell/updater/minisign.hpp"
#include "shell/updater/package_binding.hpp"
#include "shell/updater/package_buffer.hpp"
#include "updates/update_status.hpp"

namespace kivo::updates {
namespace {

// Clamps to the maximum instead of wrapping, so a running total can never come out smaller than
// what arrived.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t saturating_times_100(std::uint64_t value) {
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 100;
  return value > limit ? std::numeric_limits<std::uint64_t>::max() : value * 100;
}

// The name the release host publishes the package under: the last segment of the offer's path.
std::string_view published_file_name(const Url& url) {
  // For "/quessel/desktop/1.2.3/app.zip" this gives "app.zip"; with no '/' at all, rfind's npos
  // plus one wraps to 0 and the whole path is returned.
  const std::string_view path = url.path;
  return path.substr(path.rfind('/') + 1);
}

// The package bytes as they arrived, or none.
std::optional<std::string> download(Updates& updates, shell::Updater& updater,
                                    const UpdateOffer& offer, std::stop_token stop) {
  const auto time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(
      offer.download_time_limit.value_or(shell::Duration::zero()));
  // The stop token lets the program's end cancel the request.
  auto response = updater.download(offer.download_url.href(), time_limit, std::move(stop));
  if (!response || response->status() < 200 || response->status() > 299)
    return std::nullopt;
  // A length of 0 says nothing usable about the body.
  std::optional<std::uint64_t> length = response->content_length();
  if (length == 0)
    length.reset();
  // Announced larger than can be held: refused before any of it arrives.
  if (length && *length > max_package_bytes)
    return std::nullopt;

  // With a length the buffer is sized for the whole body up front; without one it starts empty and
  // grows.
  std::string package = length ? shell::package_buffer(static_cast<std::size_t>(*length)) : "";
  std::uint64_t received = 0;
  bool reported_known = false;
  std::uint8_t reported_percent = 0;
  for (;;) {
    auto chunk = response->next_chunk();
    // An empty outer result is a failed read and yields no package; an empty inner one is the end
    // of the body.
    if (!chunk)
      return std::nullopt;
    if (!*chunk)
      break;
    // A false answer ends the download with no package.
    if (!shell::append_package_piece(package, **chunk, max_package_bytes))
      return std::nullopt;
    received = saturating_add(received, (*chunk)->size());
    const bool known = length.has_value();
    const std::uint8_t percent = known ? download_percent(received, *length) : 0;
    // The first chunk with a known length always reports, since reported_known starts false. With
    // length 1000 and 4-byte chunks, 4 and 8 bytes give 0 %, and 12 bytes gives 1 %, the next
    // report. With no length nothing is sent here.
    if (known != reported_known || (known && percent != reported_percent)) {
      set_update_status(updates, "downloading",
                        known ? std::optional<std::uint8_t>(percent) : std::nullopt, "");
      reported_known = known;
      reported_percent = percent;
    }
  }
  return package;
}

}  // namespace

// Only called with a nonzero length, since download drops a 0 length. For example, 50 of 200 gives
// 5000 / 200 = 25; 300 of 200 gives 150, clamped to 100.
std::uint8_t download_percent(std::uint64_t received, std::uint64_t length) {
  return static_cast<std::uint8_t>(
      std::min<std::uint64_t>(100, saturating_times_100(received) / length));
}

std::optional<std::string> download_verified_package(Updates& updates, shell::Updater& updater,
                                                     const UpdateOffer& offer,
                                                     std::stop_token stop) {
  auto package = download(updates, updater, offer, std::move(stop));
  if (!package)
    return std::nullopt;
  // None when the signature does not verify under the updater's public key.
  auto trusted_comment = shell::verify_minisign(*package, offer.signature, updater.public_key());
  // A genuine package of another version or platform, offered as this one, is no verified one.
  if (!trusted_comment || !shell::is_signed_as(*trusted_comment, offer.version,
                                               published_file_name(offer.download_url)))
    return std::nullopt;
  return package;
}

}  // namespace kivo::updates
