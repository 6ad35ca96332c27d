// Small file systems of a test's own: a tmpfs that a test may fill without touching the shared
// disk. The process first enters a mount namespace of its own, so no mount is seen outside it and
// every one goes with the process, however it ends.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kivo::testing {

// Before any thread exists (threads made later share the namespace). As root a mount namespace;
// otherwise a user namespace with one, where the system allows it. False when neither can be had.
bool enter_private_mount_namespace();
bool private_mounts_available();

// A tmpfs of this size mounted on an existing, empty folder; unmounted at the end.
class PrivateTmpfs {
 public:
  PrivateTmpfs(const std::filesystem::path& folder, std::uint64_t bytes);
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
  ~PrivateTmpfs();

 private:
  std::filesystem::path folder_;
};

}  // namespace kivo::testing
