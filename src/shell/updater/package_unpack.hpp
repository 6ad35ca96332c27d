// Unpacks an update package (a tar archive of one version's folder, optionally gzip- or
// xz-compressed) into an empty folder. Only regular files, folders and symbolic links that resolve
// inside the folder are written; the package is refused as a whole, with nothing kept, at the
// first entry that names an absolute path, a ".." step, a link leading outside (through the links
// made so far, and once more in the finished tree), a hard link or a special file, and as soon as
// it goes over one of its limits.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::shell {

// What a package may unpack to. A few bytes of a compressed archive can stand for gigabytes of
// files or for any number of entries, so both are bounded, and the disk keeps some room whatever
// the package holds.
struct UnpackLimits {
  std::uint64_t max_unpacked_bytes;   // the sizes of all its files together
  std::uint64_t max_entries;          // every entry of the archive counts, folders and links too
  std::uint64_t reserved_free_bytes;  // left free on the folder's disk after every file
};

enum class UnpackFailure {
  unreadable,     // not an archive this reader knows, or a damaged one
  refused_entry,  // an entry that could write or point outside the folder, or a special file
  over_limit,     // more bytes or entries than the limits allow, or too little room on the disk
  write_failed,   // the disk refused a file or folder
};

struct UnpackError {
  UnpackFailure failure;
  std::string detail;  // the entry or library message, for tests
};

// `folder` exists and is empty. The free space is checked before the first entry (room for the
// package's own size at least) and before each file. On failure it may hold part of the package;
// the caller removes it.
std::expected<void, UnpackError> unpack_package(std::string_view package,
                                                const std::filesystem::path& folder,
                                                const UnpackLimits& limits);

// Whether an entry's path stays inside the folder: relative, no "..", not empty.
bool is_contained_entry_path(std::string_view path);

}  // namespace kivo::shell
