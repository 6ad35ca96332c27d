// Turning bytes from the network or the disk into a verified manifest, all or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command/wallet_error.hpp"
#include "runtime_manifest/records.hpp"

namespace kivo::runtime_manifest {

// The largest envelope, cache file or response body that is read at all.
inline constexpr std::size_t max_envelope_size = 262'144;

// Reads the envelope, checks its key id and Ed25519 signature under the anchor, then reads the
// signed manifest and tests every rule of it and of its runtimes. `now` (seconds since 1970) bounds
// issuedAt only: an expired manifest passes here. Every refusal is approvals_error(). No side
// effects.
WalletResult<VerifiedManifest> verify_runtime_envelope(std::string_view text, const Trust& trust,
                                                       std::uint64_t now);

// All five addresses are contract addresses, each with a code hash under exactly its own text.
bool check_runtime_contracts(const Runtime& runtime);

}  // namespace kivo::runtime_manifest
