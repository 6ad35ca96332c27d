#include "shell/files/file_system.hpp"

namespace kivo::shell {

std::expected<void, AtomicWriteError> FileSystem::atomic_write(const std::filesystem::path& target,
                                                               std::string_view bytes) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) {
    folder = ".";
  }

  std::unique_ptr<TemporaryFile> temporary = create_temporary_file(folder);
  if (!temporary) {
    return std::unexpected(AtomicWriteError::create_failed);
  }
  const std::filesystem::path temporary_path = temporary->path();
  const bool saved = temporary->write_all(bytes) && temporary->flush_to_disk();
  temporary.reset();  // closed before it is renamed or removed

  if (!saved) {
    remove_file(temporary_path);
    return std::unexpected(AtomicWriteError::write_failed);
  }
  if (!replace_file(temporary_path, target)) {
    remove_file(temporary_path);
    return std::unexpected(AtomicWriteError::commit_failed);
  }
  // The new content is in place now, but until the folder is on disk a power loss could bring the
  // old one back; the caller must not act as if the write were durable.
  if (!flush_folder(folder)) {
    return std::unexpected(AtomicWriteError::commit_failed);
  }
  return {};
}

}  // namespace kivo::shell
