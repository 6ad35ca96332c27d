/*
 * Reads and writes the revision floor as plain decimal text.
 */
#include "runtime_manifest/revision_floor.hpp"

#include <charconv>
#include <string>
#include <system_error>

namespace kivo::runtime_manifest {
namespace {

// A revision is a safe integer: at most 16 decimal digits.
constexpr std::size_t max_floor_size = 16;

}  // namespace

std::uint64_t read_revision_floor(shell::FileSystem& files, const std::filesystem::path& path) {
  const auto text = files.read_whole_file(path, max_floor_size);
  // A leading zero is refused, so both "0" and "007" count as no floor.
  if (!text || text->empty() || (*text)[0] == '0')
    return 0;
  std::uint64_t revision = 0;
  const char* end = text->data() + text->size();
  // from_chars stops at the first non-digit and reports overflow; requiring stop == end refuses
  // trailing bytes such as "12\n", which yields 0.
  const auto [stop, error] = std::from_chars(text->data(), end, revision);
  return error == std::errc() && stop == end ? revision : 0;
}

bool store_revision_floor(shell::FileSystem& files, const std::filesystem::path& path,
                          std::uint64_t revision) {
  const std::filesystem::path folder = path.parent_path();
  // An empty parent path fails before anything is created.
  return !folder.empty() && files.make_folder_path(folder) &&
         files.atomic_write(path, std::to_string(revision)).has_value();
}

}  // namespace kivo::runtime_manifest
