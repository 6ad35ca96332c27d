/*
 * Wraps a real file system so that one chosen operation fails while every other operation is
 * forwarded unchanged. Tests use it to drive each failing step of an atomic write. The fault in
 * force when a temporary file is created is copied into that file. The write and flush faults
 * therefore act inside the returned file, and a later fail() call does not change files already
 * handed out.
 */
#include "faulty_file_system.hpp"

#include <utility>

namespace kivo::testing {
namespace {

class FaultyTemporaryFile final : public shell::TemporaryFile {
 public:
  FaultyTemporaryFile(std::unique_ptr<shell::TemporaryFile> real, FileFault fault)
      : real_(std::move(real)), fault_(fault) {}

  const std::filesystem::path& path() const override { return real_->path(); }

  bool write_all(std::string_view bytes) override {
    if (fault_ == FileFault::write) {
      // Half the bytes really reach the disk before the failure is reported, and the real result
      // is discarded. For 70000 bytes, 35000 are written, leaving a partial temporary file for the
      // caller to clean up.
      real_->write_all(bytes.substr(0, bytes.size() / 2));
      return false;
    }
    return real_->write_all(bytes);
  }

  bool flush_to_disk() override {
    // The fault is tested first, so with flush_file set the real flush is never attempted. The
    // other forwarding methods below short-circuit the same way.
    return fault_ != FileFault::flush_file && real_->flush_to_disk();
  }

 private:
  std::unique_ptr<shell::TemporaryFile> real_;
  FileFault fault_;
};

}  // namespace

bool FaultyFileSystem::make_folder_path(const std::filesystem::path& folder) {
  return fault_ != FileFault::make_folder && real_.make_folder_path(folder);
}

std::expected<shell::FileMetadata, shell::FileError> FaultyFileSystem::file_metadata(
    const std::filesystem::path& file) {
  return real_.file_metadata(file);
}

std::expected<std::string, shell::FileError> FaultyFileSystem::read_whole_file(
    const std::filesystem::path& file, std::size_t limit) {
  return real_.read_whole_file(file, limit);
}

bool FaultyFileSystem::remove_file(const std::filesystem::path& file) {
  return fault_ != FileFault::remove && real_.remove_file(file);
}

std::expected<std::vector<std::string>, shell::FileError> FaultyFileSystem::list_folder(
    const std::filesystem::path& folder) {
  return real_.list_folder(folder);
}

std::unique_ptr<shell::TemporaryFile> FaultyFileSystem::create_temporary_file(
    const std::filesystem::path& folder) {
  // Failing before the real call means no temporary file exists, so nothing is left in the folder.
  if (fault_ == FileFault::create_temporary) {
    return nullptr;
  }
  auto real = real_.create_temporary_file(folder);
  if (!real) {
    return nullptr;
  }
  return std::make_unique<FaultyTemporaryFile>(std::move(real), fault_);
}

bool FaultyFileSystem::replace_file(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  return fault_ != FileFault::replace && real_.replace_file(from, to);
}

bool FaultyFileSystem::flush_folder(const std::filesystem::path& folder) {
  return fault_ != FileFault::flush_folder && real_.flush_folder(folder);
}

}  // namespace kivo::testing
