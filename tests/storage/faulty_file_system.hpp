#pragma once

#include "shell/files/file_system.hpp"

namespace kivo::testing {

// One operation of the real file system that is made to fail, the way the disk would fail it.
enum class FileFault {
  none,
  make_folder,       // the folder cannot be created
  create_temporary,  // the folder is not writable
  write,             // the disk fills up half way through the bytes
  flush_file,        // the flush to disk fails
  replace,           // the rename over the target fails
  flush_folder,      // the folder's flush after the rename fails
  remove,            // the file cannot be removed
};

// Forwards every operation to a real file system, except the one chosen to fail.
class FaultyFileSystem final : public shell::FileSystem {
 public:
  explicit FaultyFileSystem(shell::FileSystem& real) : real_(real) {}
  void fail(FileFault fault) { fault_ = fault; }

  bool make_folder_path(const std::filesystem::path& folder) override;
  std::expected<shell::FileMetadata, shell::FileError> file_metadata(
      const std::filesystem::path& file) override;
  std::expected<std::string, shell::FileError> read_whole_file(const std::filesystem::path& file,
                                                               std::size_t limit) override;
  bool remove_file(const std::filesystem::path& file) override;
  std::expected<std::vector<std::string>, shell::FileError> list_folder(
      const std::filesystem::path& folder) override;
  std::unique_ptr<shell::TemporaryFile> create_temporary_file(
      const std::filesystem::path& folder) override;
  bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool flush_folder(const std::filesystem::path& folder) override;

 private:
  shell::FileSystem& real_;
  FileFault fault_ = FileFault::none;
};

}  // namespace kivo::testing
