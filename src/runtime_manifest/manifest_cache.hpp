// The cache file "runtime-manifest.json": the last adopted envelope, so that a revision once seen
// is never taken back, not even across runs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime_manifest/records.hpp"
#include "shell/files/file_system.hpp"

namespace kivo::runtime_manifest {

inline constexpr std::string_view cache_file_name = "runtime-manifest.json";

// Why a cache file that exists is not loaded.
enum class CacheRefusal {
  // It cannot be examined or read, is too large, or does not verify: nothing in it can be trusted,
  // so a fetch may replace it.
  unusable,
  // It verifies, but was issued more than 300 s after `now`: the clock is behind, not the file.
  // It must stay, or a fetch could take the revision below it.
  issued_ahead,
};

// The cached manifest, or none when there is no cache file. An expired manifest loads.
std::expected<std::optional<VerifiedManifest>, CacheRefusal> load_cached_manifest(
    shell::FileSystem& files, const std::filesystem::path& cache_path, const Trust& trust,
    std::uint64_t now);

// Replaces the cache file atomically with the envelope as it was read, creating its folder first.
// On failure the old file is untouched and no temporary file remains.
bool store_cached_manifest(shell::FileSystem& files, const std::filesystem::path& cache_path,
                           const Envelope& envelope);

}  // namespace kivo::runtime_manifest
