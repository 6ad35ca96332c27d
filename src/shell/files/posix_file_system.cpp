#include "shell/files/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

namespace kivo::shell {
namespace {

// Closes its descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

 private:
  int descriptor_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = ::open(path, flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

class PosixTemporaryFile final : public TemporaryFile {
 public:
  PosixTemporaryFile(std::filesystem::path path, int descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {}

  const std::filesystem::path& path() const override { return path_; }

  bool write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(descriptor_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool flush_to_disk() override { return ::fsync(descriptor_.get()) == 0; }

 private:
  std::filesystem::path path_;
  Descriptor descriptor_;
};

// ".tmp" and 16 characters of a 32-letter alphabet drawn from the kernel's random source: 80 bits,
// so another writer's name is never met in practice, and O_EXCL catches it when it is.
std::optional<std::string> random_temporary_name() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz234567";
  std::array<unsigned char, 16> random_bytes{};
  if (::getrandom(random_bytes.data(), random_bytes.size(), 0) !=
      static_cast<ssize_t>(random_bytes.size())) {
    return std::nullopt;
  }
  std::string name = ".tmp";
  for (const unsigned char byte : random_bytes) {
    name += alphabet[byte % alphabet.size()];
  }
  return name;
}

}  // namespace

bool PosixFileSystem::make_folder_path(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

std::expected<FileMetadata, FileError> PosixFileSystem::file_metadata(
    const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    return std::unexpected(errno == ENOENT ? FileError::missing : FileError::failed);
  }
  return FileMetadata{static_cast<std::uintmax_t>(status.st_size)};
}

std::expected<std::string, FileError> PosixFileSystem::read_whole_file(
    const std::filesystem::path& file, std::size_t limit) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; O_NOFOLLOW
  // refuses a link before it leads anywhere. What was opened is then looked at, not its path.
  const Descriptor descriptor(
      open_retrying(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!descriptor.valid()) {
    return std::unexpected(errno == ENOENT ? FileError::missing : FileError::failed);
  }
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(FileError::failed);
  }
  std::string content;
  std::array<char, 16384> buffer{};
  while (content.size() <= limit) {
    const std::size_t wanted = std::min(buffer.size(), limit + 1 - content.size());
    const ssize_t count = ::read(descriptor.get(), buffer.data(), wanted);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(FileError::failed);
    }
    if (count == 0) {
      return content;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return std::unexpected(FileError::failed);
}

bool PosixFileSystem::remove_file(const std::filesystem::path& file) {
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

std::expected<std::vector<std::string>, FileError> PosixFileSystem::list_folder(
    const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) {
    return std::unexpected(error == std::errc::no_such_file_or_directory ? FileError::missing
                                                                         : FileError::failed);
  }
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  if (error) {
    return std::unexpected(FileError::failed);
  }
  return names;
}

std::unique_ptr<TemporaryFile> PosixFileSystem::create_temporary_file(
    const std::filesystem::path& folder) {
  // A name already taken is retried a few times; anything else will not get better by retrying.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::optional<std::string> name = random_temporary_name();
    if (!name) {
      return nullptr;
    }
    std::filesystem::path path = folder / *name;
    const int descriptor = open_retrying(
        path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
      return std::make_unique<PosixTemporaryFile>(std::move(path), descriptor);
    }
    if (errno != EEXIST) {
      return nullptr;
    }
  }
  return nullptr;
}

bool PosixFileSystem::replace_file(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::flush_folder(const std::filesystem::path& folder) {
  const Descriptor descriptor(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor.valid()) {
    return false;
  }
  // A file system that cannot flush a folder on its own (EINVAL) makes its renames durable by
  // other means; there is nothing more to do there.
  return ::fsync(descriptor.get()) == 0 || errno == EINVAL;
}

}  // namespace kivo::shell
