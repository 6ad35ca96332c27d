#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::shell {

// Callers act differently on a file that is not there and on one that cannot be reached; every
// other reason for a failure is alike to them.
enum class FileError { missing, failed };

// The step of atomic_write that failed; each one leaves the target as it was, except that a failed
// flush of the folder comes after the new content has taken the target's place.
enum class AtomicWriteError { create_failed, write_failed, commit_failed };

struct FileMetadata {
  std::uintmax_t size = 0;
};

// A new file created by FileSystem::create_temporary_file, open for writing; destroying it closes
// the file and leaves it on disk.
class TemporaryFile {
 public:
  virtual ~TemporaryFile() = default;
  virtual const std::filesystem::path& path() const = 0;
  // Writes every byte or fails.
  virtual bool write_all(std::string_view bytes) = 0;
  virtual bool flush_to_disk() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates the folder and any missing parents; an existing folder is no failure.
  virtual bool make_folder_path(const std::filesystem::path& folder) = 0;
  virtual std::expected<FileMetadata, FileError> file_metadata(
      const std::filesystem::path& file) = 0;
  // The whole content of a regular file of at most `limit` bytes. Whatever else the path names
  // (a folder, a FIFO, a device, or a symbolic link, even to a regular file) fails without being
  // waited on, and so does a larger file, of which at most `limit` + 1 bytes are read: the files
  // read this way decide what the program trusts, and another program may have put anything there.
  virtual std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& file,
                                                                std::size_t limit) = 0;
  // A file that is not there counts as removed.
  virtual bool remove_file(const std::filesystem::path& file) = 0;
  // The names of the folder's entries, without "." and "..".
  virtual std::expected<std::vector<std::string>, FileError> list_folder(
      const std::filesystem::path& folder) = 0;

  // Replaces the target's content so that a reader, or the target after a crash, holds either the
  // whole old content or the whole new one: the bytes go to a new temporary file in the target's
  // folder, which is flushed to disk and renamed over the target; the folder is flushed last so
  // that the rename itself survives a power loss. The temporary file never remains after a
  // failure this process lives through.
  std::expected<void, AtomicWriteError> atomic_write(const std::filesystem::path& target,
                                                     std::string_view bytes);

  // The steps of atomic_write, each its own operation so that a test can make any one fail.
  // The temporary file's name is ".tmp" followed by random characters, so it never looks like a
  // record of the folder. Null when no such file could be created.
  virtual std::unique_ptr<TemporaryFile> create_temporary_file(
      const std::filesystem::path& folder) = 0;
  // Renames `from` over `to` in one step, replacing `to` when it exists.
  virtual bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual bool flush_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace kivo::shell
