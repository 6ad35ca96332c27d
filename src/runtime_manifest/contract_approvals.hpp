// What wallet_contracts answers: the market runtimes the wallet page may trust, from a manifest
// inside its time window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/wallet_error.hpp"
#include "runtime_manifest/records.hpp"

namespace kivo::runtime_manifest {

// The only policy whose runtimes are served.
inline constexpr std::string_view packs_policy = "v6-packs-v1";

struct ContractApprovals {
  std::uint64_t revision = 0;
  std::uint64_t expires_at = 0;
  std::vector<Runtime> runtimes;  // deep copies, in manifest order
};

// The approvals error when `now` (seconds since 1970) is at or past expiresAt, or more than 300 s
// before issuedAt; otherwise the revision, expiresAt and the runtimes of packs_policy.
WalletResult<ContractApprovals> collect_runtimes(const VerifiedManifest& manifest,
                                                 std::uint64_t now);

// Compact JSON, keys in this order: "revision", "expiresAt", "runtimes"; each runtime "id",
// "policy", "market", "factory", "pot", "pool", "entropy", "codeHashes".
std::string write_contract_approvals(const ContractApprovals& approvals);

}  // namespace kivo::runtime_manifest
