// The highest manifest revision ever adopted in this data folder, kept in its own file beside the
// cache. The cache file alone keeps the revision from going back only while it verifies: once it is
// damaged and set aside, this floor is what an older, validly signed manifest is refused by.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shell/files/file_system.hpp"

namespace kivo::runtime_manifest {

inline constexpr std::string_view revision_floor_file_name = "runtime-manifest.revision";

// The recorded floor; 0 when there is none. A floor file that cannot be read counts as none, so
// that a damaged one never blocks approvals for good: the next adoption writes it again.
std::uint64_t read_revision_floor(shell::FileSystem& files, const std::filesystem::path& path);

// Replaces the floor file atomically with `revision` in decimal, creating its folder first.
bool store_revision_floor(shell::FileSystem& files, const std::filesystem::path& path,
                          std::uint64_t revision);

}  // namespace kivo::runtime_manifest
