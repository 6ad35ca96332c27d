#include "shell/updater/package_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ranges>
#include <set>
#include <vector>

#include "shell/updater/tree_links.hpp"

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

// Adds the path of the steps and the folders it implies to what the unpack makes; false once that
// is more than the limit allows. The limit bounds what is made on disk, and an entry "a/b/c" makes
// the folders "a" and "a/b" too.
bool note_made(std::set<std::string>& made, const std::vector<std::string_view>& steps,
               std::uint64_t limit) {
  std::string prefix;
  for (const auto step : steps) {
    if (!prefix.empty())
      prefix += '/';
    prefix += step;
    made.insert(prefix);
  }
  return made.size() <= limit;
}

// Bytes that may still be written on the folder's disk; none when the disk cannot tell.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0)
    return std::nullopt;
  return std::uint64_t{disk.f_bavail} * disk.f_frsize;
}

bool has_room_for(const std::filesystem::path& folder, std::uint64_t bytes,
                  const UnpackLimits& limits) {
  auto available = free_bytes(folder);
  return available && *available >= limits.reserved_free_bytes &&
         *available - limits.reserved_free_bytes >= bytes;
}

std::expected<void, UnpackError> check_entry(archive_entry* entry, std::string_view path,
                                             const std::filesystem::path& folder) {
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
      if (target == nullptr || !link_resolves_inside(folder, path, target))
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

std::expected<void, UnpackError> unpack_package(std::string_view package,
                                                const std::filesystem::path& folder,
                                                const UnpackLimits& limits) {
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
  // Whatever the archive holds, its files take at least about as much room as the package.
  if (!has_room_for(target, package.size(), limits))
    return fail(UnpackFailure::over_limit, "too little room for the package");
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return fail(UnpackFailure::unreadable, library_message(reader.get()));

  bool any_entry = false;
  std::uint64_t entries = 0;
  std::set<std::string> made;
  std::uint64_t unpacked_bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF)
      break;
    if (next != ARCHIVE_OK)
      return fail(UnpackFailure::unreadable, library_message(reader.get()));
    if (++entries > limits.max_entries)
      return fail(UnpackFailure::over_limit, "more entries than allowed");
    const char* raw_path = archive_entry_pathname(entry);
    const std::string path = raw_path != nullptr ? raw_path : "";
    // The folder itself, as "tar -C folder ." writes it first.
    if (archive_entry_filetype(entry) == AE_IFDIR && !path.starts_with('/') && steps_of(path) &&
        steps_of(path)->empty())
      continue;
    if (auto allowed = check_entry(entry, path, target); !allowed)
      return allowed;
    if (!note_made(made, *steps_of(path), limits.max_entries))
      return fail(UnpackFailure::over_limit, "more entries than allowed");
    // A file's size is known from its header, before any of it is written.
    const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    const auto file_bytes = static_cast<std::uint64_t>(std::max<la_int64_t>(declared, 0));
    if (file_bytes > limits.max_unpacked_bytes - unpacked_bytes)
      return fail(UnpackFailure::over_limit, "more bytes than allowed: " + path);
    if (!has_room_for(target, file_bytes, limits))
      return fail(UnpackFailure::over_limit, "too little room for " + path);
    unpacked_bytes += file_bytes;
    any_entry = true;
    archive_entry_set_pathname(entry, (target / path).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kept_permissions);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return fail(UnpackFailure::write_failed, library_message(writer.get()));
    if (archive_entry_filetype(entry) == AE_IFREG && file_bytes > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int read = ARCHIVE_OK;
      while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        // The data never reaches past the size the header declared and was counted.
        if (offset < 0 || static_cast<std::uint64_t>(offset) > file_bytes ||
            size > file_bytes - static_cast<std::uint64_t>(offset))
          return fail(UnpackFailure::over_limit, "data beyond the declared size: " + path);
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
  if (!all_links_resolve_inside(target))
    return fail(UnpackFailure::refused_entry, "a link leads outside the folder");
  return {};
}

}  // namespace kivo::shell
