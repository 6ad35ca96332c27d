#include "shell/updater/install_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/updater/package_unpack.hpp"

namespace kivo::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view current_link_name = "current";

std::unexpected<InstallError> fail(std::string detail) {
  return std::unexpected(InstallError{std::move(detail)});
}

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool flush_path(const fs::path& path, bool folder) {
  const int descriptor = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  const bool flushed = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return flushed;
}

// Every file and folder of the tree reaches the disk before anything names it.
bool flush_tree(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const auto status = it->symlink_status(error);
    if (error)
      return false;
    if (fs::is_symlink(status))
      continue;
    if (!flush_path(it->path(), fs::is_directory(status)))
      return false;
  }
  return !error && flush_path(folder, true);
}

// A new, empty, uniquely named folder or link name inside root.
std::expected<fs::path, InstallError> make_temporary_folder(const fs::path& root,
                                                            std::string_view prefix) {
  std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail(errno_text("temporary folder"));
  return fs::path(pattern);
}

// A folder or link entry goes, whatever it holds; a missing one counts as removed.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::expected<void, InstallError> check_program(const fs::path& version_folder) {
  struct stat status {};
  const fs::path program = version_folder / program_in_version_folder();
  if (::lstat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & S_IXUSR) == 0)
    return fail("the package holds no program at " + program_in_version_folder().string());
  return {};
}

// The version `current` names, or empty when it names none.
std::string current_version(const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::read_symlink(root / current_link_name, error);
  return error ? std::string() : target.string();
}

std::expected<void, InstallError> point_current_at(const fs::path& root, std::string_view version) {
  auto scratch = make_temporary_folder(root, ".current-");
  if (!scratch)
    return std::unexpected(scratch.error());
  // mkdtemp reserved the name; the link takes its place, then replaces `current` in one rename.
  const fs::path link = *scratch;
  if (::rmdir(link.c_str()) != 0 || ::symlink(std::string(version).c_str(), link.c_str()) != 0) {
    remove_quietly(link);
    return fail(errno_text("new link"));
  }
  if (::rename(link.c_str(), (root / current_link_name).c_str()) != 0) {
    remove_quietly(link);
    return fail(errno_text("replacing current"));
  }
  // The new link is in place: a failed flush can no longer undo it, only leave it less durable.
  (void)flush_path(root, true);
  return {};
}

}  // namespace

fs::path program_in_version_folder() {
  return fs::path("bin") / program_file_name;
}

std::expected<fs::path, InstallError> install_version(const fs::path& root,
                                                      std::string_view version,
                                                      std::string_view package) {
  if (version.empty() || version == current_link_name || version.find('/') != version.npos ||
      version.starts_with('.'))
    return fail("not a version folder name");
  std::error_code error;
  fs::create_directories(root, error);
  if (error)
    return fail("install folder: " + error.message());

  auto unpacked = make_temporary_folder(root, ".unpack-");
  if (!unpacked)
    return std::unexpected(unpacked.error());
  const fs::path staging = *unpacked;
  auto abandon = [&](std::string detail) {
    remove_quietly(staging);
    return fail(std::move(detail));
  };
  if (auto written = unpack_package(package, staging); !written)
    return abandon("unpack: " + written.error().detail);
  if (auto program = check_program(staging); !program)
    return abandon(program.error().detail);
  if (!flush_tree(staging))
    return abandon("flushing the unpacked package");

  const fs::path version_folder = root / version;
  if (current_version(root) == version)
    return abandon("this version is already the current one");
  // A folder of this version that `current` does not name is a leftover of an earlier attempt.
  if (fs::exists(fs::symlink_status(version_folder, error))) {
    auto leftover = make_temporary_folder(root, ".old-");
    if (!leftover)
      return abandon(leftover.error().detail);
    if (::rename(version_folder.c_str(), leftover->c_str()) != 0)
      return abandon(errno_text("moving the earlier copy aside"));
    remove_quietly(*leftover);
  }
  if (::rename(staging.c_str(), version_folder.c_str()) != 0)
    return abandon(errno_text("renaming into place"));
  if (!flush_path(root, true)) {
    remove_quietly(version_folder);
    return fail(errno_text("flushing the install folder"));
  }
  if (auto pointed = point_current_at(root, version); !pointed) {
    if (current_version(root) != version)
      remove_quietly(version_folder);
    return std::unexpected(pointed.error());
  }
  return root / current_link_name / program_in_version_folder();
}

}  // namespace kivo::shell
