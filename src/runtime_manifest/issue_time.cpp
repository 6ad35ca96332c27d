/*
 * Bounds a manifest's issue time by the local clock.
 */
#include "runtime_manifest/issue_time.hpp"

#include <limits>

namespace kivo::runtime_manifest {

std::uint64_t latest_issued_at(std::uint64_t now) {
  constexpr std::uint64_t tolerance = 300;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Compared before adding, so the sum never wraps; for example, now = 2^64 - 100 gives 2^64 - 1.
  return now > most - tolerance ? most : now + tolerance;
}

}  // namespace kivo::runtime_manifest
