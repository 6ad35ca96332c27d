/*
 * Loads and stores the cached envelope through the shell file system. Loading checks the file's
 * metadata, size and readability, then verifies the file, then checks its issue time. Storing
 * creates the folder and then writes atomically.
 */
#include "runtime_manifest/manifest_cache.hpp"

#include <limits>

#include "runtime_manifest/envelope_text.hpp"
#include "runtime_manifest/issue_time.hpp"
#include "runtime_manifest/verify_runtime_envelope.hpp"

namespace kivo::runtime_manifest {

std::expected<std::optional<VerifiedManifest>, CacheRefusal> load_cached_manifest(
    shell::FileSystem& files, const std::filesystem::path& cache_path, const Trust& trust,
    std::uint64_t now) {
  const auto metadata = files.file_metadata(cache_path);
  if (!metadata) {
    // Only a missing file means "no cache"; any other metadata error refuses the file.
    if (metadata.error() == shell::FileError::missing)
      return std::nullopt;
    return std::unexpected(CacheRefusal::unusable);
  }
  // Checking the size first refuses a large file before any of it is read; the read itself is also
  // capped.
  if (metadata->size > max_envelope_size)
    return std::unexpected(CacheRefusal::unusable);
  const auto text = files.read_whole_file(cache_path, max_envelope_size);
  if (!text)
    return std::unexpected(CacheRefusal::unusable);
  // Verified first without the clock, so that a file refused only for its issue time is told
  // apart from one that does not verify.
  auto verified = verify_runtime_envelope(*text, trust, std::numeric_limits<std::uint64_t>::max());
  if (!verified)
    return std::unexpected(CacheRefusal::unusable);
  // A false clock that runs ahead cannot affect this check; only a file issued past now + 300 s is
  // refused.
  if (verified->manifest.issued_at > latest_issued_at(now))
    return std::unexpected(CacheRefusal::issued_ahead);
  return std::move(*verified);
}

bool store_cached_manifest(shell::FileSystem& files, const std::filesystem::path& cache_path,
                           const Envelope& envelope) {
  const std::filesystem::path folder = cache_path.parent_path();
  // A bare file name has an empty parent path and is refused rather than written relative to the
  // working folder.
  if (folder.empty() || !files.make_folder_path(folder))
    return false;
  return files.atomic_write(cache_path, write_envelope(envelope)).has_value();
}

}  // namespace kivo::runtime_manifest
