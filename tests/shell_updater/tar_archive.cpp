/*
 * Builds tar archives in memory with libarchive, whose write callback appends each block to the
 * caller's string. tar_of writes the given entries in restricted pax format, optionally through
 * gzip, and gzip_tar_of_zeros writes one large file of zero bytes through gzip.
 */
#include "tar_archive.hpp"

#include <archive.h>

#include <stdexcept>

namespace kivo::testing {
namespace {

// Returning the full size tells libarchive every byte was taken.
la_ssize_t append(archive*, void* target, const void* bytes, size_t size) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string tar_of(const std::vector<TarEntry>& entries, bool gzip) {
  std::string written;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (gzip)
    archive_write_add_filter_gzip(writer);
  // The last block unpadded: the archive is no larger than its entries need.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &written, nullptr, append, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("cannot start a tar archive");
  for (const TarEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_filetype(entry, item.type);
    archive_entry_set_perm(entry, item.permissions);
    // A link's content is its target path, and only a regular file gets a size; a hard link gets
    // no data below, even when its type is regular.
    if (item.hard_link)
      archive_entry_set_hardlink(entry, item.content.c_str());
    else if (item.type == AE_IFLNK)
      archive_entry_set_symlink(entry, item.content.c_str());
    else if (item.type == AE_IFREG)
      archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    archive_write_header(writer, entry);
    if (item.type == AE_IFREG && !item.hard_link)
      archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the last block, and any gzip trailer, into written before it is returned.
  archive_write_close(writer);
  archive_write_free(writer);
  return written;
}

std::string gzip_tar_of_zeros(const std::string& path, std::uint64_t size) {
  std::string written;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
  if (archive_write_open(writer, &written, nullptr, append, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("cannot start a tar archive");
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, path.c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(size));
  archive_write_header(writer, entry);
  // The file goes out in 1 MiB pieces from one buffer: 2.5 MiB gives 1, 1 and 0.5 MiB, and a size
  // of 0 writes no data.
  const std::string zeros(1 << 20, '\0');
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t piece = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    archive_write_data(writer, zeros.data(), piece);
    left -= piece;
  }
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  return written;
}

}  // namespace kivo::testing
