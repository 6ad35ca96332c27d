/*
 * Owns the client and file system, and hands out the state only inside a Held that carries the
 * lock's guard.
 */
#include "runtime_manifest/runtime_manifests.hpp"

#include <utility>

namespace kivo::runtime_manifest {

RuntimeManifests::RuntimeManifests(std::unique_ptr<shell::HttpClient> manifest_client,
                                   std::unique_ptr<shell::FileSystem> files)
    : manifest_client_(std::move(manifest_client)), files_(std::move(files)) {}

shell::Task<RuntimeManifests::Held> RuntimeManifests::lock() {
  auto guard = co_await lock_.lock();
  co_return Held(std::move(guard), state_);
}

}  // namespace kivo::runtime_manifest
