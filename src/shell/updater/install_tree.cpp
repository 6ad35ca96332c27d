/*
 * Keeps each installed version in its own folder under root, with a `current` symlink naming one.
 * `install_version` validates the name, tidies, unpacks into a dot-prefixed staging folder, checks
 * the program and flushes it. It then moves any stale copy aside, renames the staging folder into
 * place, flushes root, and swaps `current` by a single rename. Temporary entries left by any step
 * are swept by `tidy_install_tree` on the next install. `before_step` lets the caller act between
 * steps.
 */
#include "shell/updater/install_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "shell/updater/package_unpack.hpp"

namespace kivo::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view current_link_name = "current";
constexpr std::string_view unpack_prefix = ".unpack-";
constexpr std::string_view old_prefix = ".old-";
constexpr std::string_view new_link_prefix = ".current-";
// Every name starting with one of these is swept away by tidy_install_tree.
constexpr std::string_view temporary_prefixes[] = {unpack_prefix, old_prefix, new_link_prefix};

std::unexpected<InstallError> fail(std::string detail) {
  return std::unexpected(InstallError{std::move(detail)});
}

std::string errno_text(std::string_view what) {
  // Reads errno at call time, so it must come straight after the failing call.
  return std::string(what) + ": " + std::strerror(errno);
}

bool flush_path(const fs::path& path, bool folder) {
  // Opening with O_DIRECTORY lets fsync make a folder's entries durable. Either a failed open or a
  // failed fsync yields false.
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
  // mkdtemp swaps the six X's for unique characters and creates the folder.
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail(errno_text("temporary folder"));
  return fs::path(pattern);
}

// A folder or link entry goes, whatever it holds; a missing one counts as removed.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The program is a regular, executable file, and no step of its path inside the version folder is
// a link: the restart starts what the folder itself holds.
std::expected<void, InstallError> check_program(const fs::path& version_folder) {
  const auto refused =
      fail("the package holds no program at " + program_in_version_folder().string());
  fs::path path = version_folder;
  struct stat status {};
  // lstat does not follow links, so a step that is a link to a folder fails S_ISDIR.
  for (const auto& step : program_in_version_folder().parent_path()) {
    path /= step;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      return refused;
  }
  path /= program_in_version_folder().filename();
  // The file itself must be regular and executable by its owner.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & S_IXUSR) == 0)
    return refused;
  return {};
}

// The version `current` names, or empty when it names none.
std::string current_version(const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::read_symlink(root / current_link_name, error);
  // A missing `current`, or one that is not a link, gives the empty string.
  return error ? std::string() : target.string();
}

bool is_temporary_entry(std::string_view name) {
  return std::ranges::any_of(temporary_prefixes,
                             [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// `before_rename` runs once the new link exists beside `current`.
std::expected<void, InstallError> switch_current(const fs::path& root, std::string_view version,
                                                 const std::function<void()>& before_rename) {
  auto scratch = make_temporary_folder(root, new_link_prefix);
  if (!scratch)
    return std::unexpected(scratch.error());
  // mkdtemp reserved the name; the link takes its place, then replaces `current` in one rename.
  const fs::path link = *scratch;
  // The link target is the bare version name, resolved relative to root, where the link lives.
  if (::rmdir(link.c_str()) != 0 || ::symlink(std::string(version).c_str(), link.c_str()) != 0) {
    remove_quietly(link);
    return fail(errno_text("new link"));
  }
  if (before_rename)
    before_rename();
  // rename replaces `current` atomically, so readers see either the old target or the new one.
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

std::expected<void, InstallError> point_current_at(const fs::path& root, std::string_view version) {
  return switch_current(root, version, {});
}

void tidy_install_tree(const fs::path& root, const SemanticVersion& running) {
  const std::string current = current_version(root);
  const auto current_precedence = parse_semantic_version(current);
  std::vector<std::pair<SemanticVersion, fs::path>> versions;
  std::error_code error;
  // A version folder is kept if `current` names it, if it is the running version, or if it is the
  // highest version below current. For example, with current 2.0.0, running 2.1.0 and folders
  // 1.0.0, 1.5.0 and 2.1.0, only 1.0.0 goes. Links and names that are not versions are never
  // removed.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (is_temporary_entry(name)) {
      remove_quietly(it->path());
      continue;
    }
    auto version = parse_semantic_version(name);
    std::error_code kind_error;
    if (version && name != current && !it->is_symlink(kind_error) && it->is_directory(kind_error))
      versions.emplace_back(std::move(*version), it->path());
  }
  // Without a version to start there is no fallback to judge by: every folder stays.
  if (error || !current_precedence)
    return;
  const std::pair<SemanticVersion, fs::path>* fallback = nullptr;
  for (const auto& candidate : versions) {
    if (compare_precedence(candidate.first, *current_precedence) < 0 &&
        (fallback == nullptr || compare_precedence(candidate.first, fallback->first) > 0))
      fallback = &candidate;
  }
  for (const auto& candidate : versions) {
    if (&candidate != fallback && compare_precedence(candidate.first, running) != 0)
      remove_quietly(candidate.second);
  }
}

std::expected<InstalledVersion, InstallError> install_version(
    const fs::path& root, std::string_view version, std::string_view package,
    const UnpackLimits& limits, const SemanticVersion& running,
    const BeforeInstallStep& before_step) {
  const auto step = [&before_step](InstallStep next) {
    if (before_step)
      before_step(next);
  };
  // A leading dot keeps a version from clashing with the temporary prefixes or with "." and "..".
  if (version.empty() || version == current_link_name || version.find('/') != version.npos ||
      version.starts_with('.'))
    return fail("not a version folder name");
  std::error_code error;
  fs::create_directories(root, error);
  if (error)
    return fail("install folder: " + error.message());
  // Tidying first clears temporary leftovers of earlier attempts.
  tidy_install_tree(root, running);

  auto unpacked = make_temporary_folder(root, unpack_prefix);
  if (!unpacked)
    return std::unexpected(unpacked.error());
  const fs::path staging = *unpacked;
  step(InstallStep::unpack);
  // Every failure from here until the rename into place also removes the staging folder.
  auto abandon = [&](std::string detail) {
    remove_quietly(staging);
    return fail(std::move(detail));
  };
  if (auto written = unpack_package(package, staging, limits); !written)
    return abandon("unpack: " + written.error().detail);
  if (auto program = check_program(staging); !program)
    return abandon(program.error().detail);
  step(InstallStep::flush);
  if (!flush_tree(staging))
    return abandon("flushing the unpacked package");

  const fs::path version_folder = root / version;
  const std::string replaced = current_version(root);
  if (replaced == version)
    return abandon("this version is already the current one");
  // A folder of this version that `current` does not name is a leftover of an earlier attempt.
  if (fs::exists(fs::symlink_status(version_folder, error))) {
    auto leftover = make_temporary_folder(root, old_prefix);
    if (!leftover)
      return abandon(leftover.error().detail);
    if (::rename(version_folder.c_str(), leftover->c_str()) != 0)
      return abandon(errno_text("moving the earlier copy aside"));
    step(InstallStep::rename);
    remove_quietly(*leftover);
  } else {
    step(InstallStep::rename);
  }
  if (::rename(staging.c_str(), version_folder.c_str()) != 0)
    return abandon(errno_text("renaming into place"));
  // The folder's entry must be durable before `current` names it. On failure the folder goes, so
  // the link never points at it.
  if (!flush_path(root, true)) {
    remove_quietly(version_folder);
    return fail(errno_text("flushing the install folder"));
  }
  if (auto pointed = switch_current(root, version, [&] { step(InstallStep::link_switch); });
      !pointed) {
    // The folder is removed only when `current` does not name it.
    if (current_version(root) != version)
      remove_quietly(version_folder);
    return std::unexpected(pointed.error());
  }
  // The path runs through the `current` link. replaced holds the previous target, or is empty when
  // there was none.
  return InstalledVersion{root / current_link_name / program_in_version_folder(), replaced};
}

}  // namespace kivo::shell
