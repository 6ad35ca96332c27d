/*
 * Declares the POSIX implementation of the FileSystem interface, overriding its folder, metadata,
 * reading, removal, listing, temporary-file, replacing and flushing operations.
 */
#pragma once

#include "shell/files/file_system.hpp"

namespace kivo::shell {

// The file system of a POSIX system, through its system calls.
class PosixFileSystem final : public FileSystem {
 public:
  // Reports only success or failure, while file_metadata, read_whole_file and list_folder give a
  // FileError when they fail.
  bool make_folder_path(const std::filesystem::path& folder) override;
  std::expected<FileMetadata, FileError> file_metadata(const std::filesystem::path& file) override;
  std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& file,
                                                        std::size_t limit) override;
  bool remove_file(const std::filesystem::path& file) override;
  std::expected<std::vector<std::string>, FileError> list_folder(
      const std::filesystem::path& folder) override;
  std::unique_ptr<TemporaryFile> create_temporary_file(
      const std::filesystem::path& folder) override;
  bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool flush_folder(const std::filesystem::path& folder) override;
};

}  // namespace kivo::shell
