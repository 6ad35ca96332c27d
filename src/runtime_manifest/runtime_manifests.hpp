// The contract-approval service's shared state: the manifest client, the one manifest in memory and
// what this run has done about the cache file and the network.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime_manifest/records.hpp"
#include "shell/files/file_system.hpp"
#include "shell/http/http_client.hpp"
#include "shell/runtime/async_lock.hpp"
#include "shell/runtime/clock.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::runtime_manifest {

struct ManifestState {
  std::optional<VerifiedManifest> current_manifest;
  // When the last network fetch was started, whatever became of it.
  std::optional<shell::MonotonicTime> last_fetch_attempt;
  // The cache file has been found absent, loaded or set aside in this run.
  bool disk_checked = false;
  // The highest revision adopted in this data folder, read with the cache file: nothing below it
  // is adopted, even once the cache file is gone.
  std::uint64_t revision_floor = 0;
};

class RuntimeManifests {
 public:
  // The state under the lock, for as long as this is held.
  class Held {
   public:
    ManifestState* operator->() const { return state_; }
    ManifestState& operator*() const { return *state_; }

   private:
    friend class RuntimeManifests;
    Held(shell::AsyncLock::Guard guard, ManifestState& state)
        : guard_(std::move(guard)), state_(&state) {}
    shell::AsyncLock::Guard guard_;
    ManifestState* state_;
  };

  // `manifest_client`: HTTPS only, redirects never followed, with its connect and total limits.
  RuntimeManifests(std::unique_ptr<shell::HttpClient> manifest_client,
                   std::unique_ptr<shell::FileSystem> files);

  // Waits its turn behind every call that asked before. A call holds it from before it reads the
  // cache file until its answer is ready, across the network fetch.
  shell::Task<Held> lock();

  const shell::HttpClient& manifest_client() const { return *manifest_client_; }
  shell::FileSystem& files() { return *files_; }

 private:
  std::unique_ptr<shell::HttpClient> manifest_client_;
  std::unique_ptr<shell::FileSystem> files_;
  shell::AsyncLock lock_;
  ManifestState state_;
};

}  // namespace kivo::runtime_manifest
