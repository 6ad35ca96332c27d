// Tar archives made in memory, as update packages and as the hostile ones the unpacking refuses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <archive_entry.h>

namespace kivo::testing {

struct TarEntry {
  TarEntry(std::string path_, mode_t type_ = AE_IFREG, std::string content_ = "",
           mode_t permissions_ = 0755, bool hard_link_ = false)
      : path(std::move(path_)),
        type(type_),
        content(std::move(content_)),
        permissions(permissions_),
        hard_link(hard_link_) {}

  std::string path;
  mode_t type;
  std::string content;  // a file's bytes, or a link's target
  mode_t permissions;
  bool hard_link;
};

std::string tar_of(const std::vector<TarEntry>& entries, bool gzip = false);

// A gzip-compressed archive of one file of `size` zero bytes: a few bytes that unpack to a lot.
std::string gzip_tar_of_zeros(const std::string& path, std::uint64_t size);

}  // namespace kivo::testing
