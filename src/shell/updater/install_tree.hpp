// The per-user install tree: one folder per installed version and a symbolic link `current` that
// names the version the launcher starts.
//
//   <root>/0.1.2/bin/kivostall-desktop
//   <root>/0.2.0/bin/kivostall-desktop
//   <root>/current -> 0.2.0
//
// Installing a version unpacks its package into a temporary folder beside the others, flushes it
// to disk, renames it into place and only then replaces `current` in one step. A failure at any
// step leaves `current` and every installed version as they were.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::shell {

inline constexpr std::string_view program_file_name = "kivostall-desktop";

struct InstallError {
  std::string detail;  // for tests; never shown
};

// The program a version's folder must hold, relative to it.
std::filesystem::path program_in_version_folder();

// `version` is a checked version text (it names a folder). Gives the program to start: the one
// `current` now names.
std::expected<std::filesystem::path, InstallError> install_version(
    const std::filesystem::path& root, std::string_view version, std::string_view package);

}  // namespace kivo::shell
