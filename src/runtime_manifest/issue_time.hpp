// How far ahead of the local clock a manifest's issue time may lie: the signer's clock and ours
// never agree exactly.
#pragma once

#include <cstdint>

namespace kivo::runtime_manifest {

// `now` + 300 seconds, saturating at 2^64 - 1.
std::uint64_t latest_issued_at(std::uint64_t now);

}  // namespace kivo::runtime_manifest
