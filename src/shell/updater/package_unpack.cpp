#include "shell/updater/package_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <ranges>
#include <vector>

namespace kivo::shell {
namespace {

struct ReadArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteArchiveDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveDeleter>;

// Permissions kept from the archive: no set-id or sticky bits, nothing writable by others.
constexpr mode_t kept_permissions = 0755;

std::unexpected<UnpackError> fail(UnpackFailure failure, std::string detail) {
  return std::unexpected(UnpackError{failure, std::move(detail)});
}

std::string library_message(archive* handle) {
  const char* message = archive_error_string(handle);
  return message != nullptr ? message : "unknown archive error";
}

// The path's steps without empty and "." ones; none when a step is "..".
std::optional<std::vector<std::string_view>> steps_of(std::string_view path) {
  std::vector<std::string_view> steps;
  for (auto part : std::views::split(path, '/')) {
    std::string_view step(part.begin(), part.end());
    if (step.empty() || step == ".")
      continue;
    if (step == "..")
      return std::nullopt;
    steps.push_back(step);
  }
  return steps;
}

std::expected<void, UnpackError> check_entry(archive_entry* entry, std::string_view path) {
  if (!is_contained_entry_path(path))
    return fail(UnpackFailure::refused_entry, "path leaves the folder: " + std::string(path));
  if (archive_entry_hardlink(entry) != nullptr)
    return fail(UnpackFailure::refused_entry, "hard link: " + std::string(path));
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !is_contained_link_target(path, target))
        return fail(UnpackFailure::refused_entry, "link leaves the folder: " + std::string(path));
      return {};
    }
    default:
      return fail(UnpackFailure::refused_entry, "special file: " + std::string(path));
  }
}

}  // namespace

bool is_contained_entry_path(std::string_view path) {
  if (path.empty() || path.front() == '/')
    return false;
  auto steps = steps_of(path);
  return steps && !steps->empty();
}

bool is_contained_link_target(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/')
    return false;
  auto link_steps = steps_of(link_path);
  if (!link_steps || link_steps->empty())
    return false;
  // Resolved from the link's own folder, a ".." may climb back as far as the package's top.
  std::size_t depth = link_steps->size() - 1;
  for (auto part : std::views::split(target, '/')) {
    std::string_view step(part.begin(), part.end());
    if (step.empty() || step == ".")
      continue;
    if (step == "..") {
      if (depth == 0)
        return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

std::expected<void, UnpackError> unpack_package(std::string_view package,
                                                const std::filesystem::path& folder) {
  ReadArchive reader(archive_read_new());
  WriteArchive writer(archive_write_disk_new());
  if (!reader || !writer)
    return fail(UnpackFailure::write_failed, "archive handles could not be made");
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  // The checks below come first; libarchive refuses ".." on its own as well and never writes
  // through a link that an earlier entry made. Entries are written under the folder's canonical
  // path, so no link of the folder's own path counts against them.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(folder, error);
  if (error)
    return fail(UnpackFailure::write_failed, error.message());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return fail(UnpackFailure::unreadable, library_message(reader.get()));

  bool any_entry = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF)
      break;
    if (next != ARCHIVE_OK)
      return fail(UnpackFailure::unreadable, library_message(reader.get()));
    const char* raw_path = archive_entry_pathname(entry);
    const std::string path = raw_path != nullptr ? raw_path : "";
    // The folder itself, as "tar -C folder ." writes it first.
    if (archive_entry_filetype(entry) == AE_IFDIR && !path.starts_with('/') && steps_of(path) &&
        steps_of(path)->empty())
      continue;
    if (auto allowed = check_entry(entry, path); !allowed)
      return allowed;
    any_entry = true;
    archive_entry_set_pathname(entry, (target / path).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kept_permissions);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return fail(UnpackFailure::write_failed, library_message(writer.get()));
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int read = ARCHIVE_OK;
      while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return fail(UnpackFailure::write_failed, library_message(writer.get()));
      }
      if (read != ARCHIVE_EOF)
        return fail(UnpackFailure::unreadable, library_message(reader.get()));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return fail(UnpackFailure::write_failed, library_message(writer.get()));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return fail(UnpackFailure::write_failed, library_message(writer.get()));
  if (!any_entry)
    return fail(UnpackFailure::unreadable, "the archive holds nothing");
  return {};
}

}  // namespace kivo::shell
