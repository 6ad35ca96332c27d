// Unpacks an update package (a tar archive of one version's folder, optionally gzip- or
// xz-compressed) into an empty folder. Only regular files, folders and symbolic links that stay
// inside the folder are written; the package is refused as a whole, with nothing kept, at the
// first entry that names an absolute path, a ".." step, a link leaving the folder, a hard link or a
// special file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::shell {

enum class UnpackFailure {
  unreadable,     // not an archive this reader knows, or a damaged one
  refused_entry,  // an entry that could write or point outside the folder, or a special file
  write_failed,   // the disk refused a file or folder
};

struct UnpackError {
  UnpackFailure failure;
  std::string detail;  // the entry or library message, for tests
};

// `folder` exists and is empty. On failure it may hold part of the package; the caller removes it.
std::expected<void, UnpackError> unpack_package(std::string_view package,
                                                const std::filesystem::path& folder);

// Whether an entry's path stays inside the folder: relative, no "..", not empty.
bool is_contained_entry_path(std::string_view path);
// Whether a symbolic link at `link_path` (inside the folder) with this target resolves inside it.
bool is_contained_link_target(std::string_view link_path, std::string_view target);

}  // namespace kivo::shell
