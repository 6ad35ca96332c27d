// The per-user install tree: one folder per installed version and a symbolic link `current` that
// names the version the launcher starts.
//
//   <root>/0.1.2/bin/kivostall-desktop
//   <root>/0.2.0/bin/kivostall-desktop
//   <root>/current -> 0.2.0
//
// Installing a version unpacks its package into a temporary folder beside the others, flushes it
// to disk, renames it into place and only then replaces `current` in one step. A failure at any
// step leaves `current` and every installed version as they were; what a crash leaves (temporary
// `.unpack-*`, `.old-*` and `.current-*` entries) is removed by the next tidy.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shell/updater/package_unpack.hpp"
#include "shell/updater/semantic_version.hpp"

namespace kivo::shell {

inline constexpr std::string_view program_file_name = "kivostall-desktop";

struct InstallError {
  std::string detail;  // for tests; never shown
};

// The steps of an install that leave something on disk, in their order: the unpack folder made,
// the unpacked tree about to be flushed, the version folder about to be renamed into place (an
// earlier copy moved aside), the new link made beside `current`.
enum class InstallStep { unpack, flush, rename, link_switch };
// Called at each step; tests stop the process there to see what a crash leaves.
using BeforeInstallStep = std::function<void(InstallStep)>;

struct InstalledVersion {
  // The program to start: the one `current` now names.
  std::filesystem::path program;
  // The version `current` named before; empty when it named none.
  std::string replaced_version;
};

// The program a version's folder must hold, relative to it.
std::filesystem::path program_in_version_folder();

// Tidies the tree first (tidy_install_tree). `version` is a checked version text (it names a
// folder); a folder of it that `current` does not name is replaced.
std::expected<InstalledVersion, InstallError> install_version(
    const std::filesystem::path& root, std::string_view version, std::string_view package,
    const UnpackLimits& limits, const SemanticVersion& running,
    const BeforeInstallStep& before_step = {});

// Points `current` at an installed version again, in one step.
std::expected<void, InstallError> point_current_at(const std::filesystem::path& root,
                                                   std::string_view version);

// Removes the temporary entries that interrupted installs left, and every version folder but the
// one `current` names, the newest one before it (the launcher's fallback) and the running one.
// Names that are neither temporary entries nor versions are left alone.
void tidy_install_tree(const std::filesystem::path& root, const SemanticVersion& running);

}  // namespace kivo::shell
