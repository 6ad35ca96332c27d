// The download of an offered package into memory, with progress reports to the banner, and its
// verification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/updater/updater.hpp"
#include "updates/updates.hpp"

namespace kivo::updates {

// A package above this size is refused, on its announced length or while it arrives: it is held
// in memory whole.
inline constexpr std::size_t max_package_bytes = std::size_t{512} * 1024 * 1024;

// What a verified package may unpack to: a few bytes of a compressed archive can stand for any
// size or number of files, and an install must not fill the user's disk.
inline constexpr shell::UnpackLimits package_unpack_limits{
    .max_unpacked_bytes = std::uint64_t{2} * 1024 * 1024 * 1024,
    .max_entries = 10'000,
    .reserved_free_bytes = std::uint64_t{64} * 1024 * 1024,
};

// min(100, received × 100 / length), the product saturating.
std::uint8_t download_percent(std::uint64_t received, std::uint64_t length);

// Blocks (network): run on the blocking pool. The verified package, or none when the request, its
// status, its body or the signature failed, or when the signed comment does not name the offer's
// version and file name (shell/updater/package_binding.hpp). A requested stop ends the download.
// Reports "downloading" with the percent whenever it changes while the length is known.
std::optional<std::string> download_verified_package(Updates& updates, shell::Updater& updater,
                                                     const UpdateOffer& offer,
                                                     std::stop_token stop);

}  // namespace kivo::updates
