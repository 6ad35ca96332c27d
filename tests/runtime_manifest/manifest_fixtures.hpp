// Manifests for the tests, signed at test time with the build folder's test key, the one the test
// profile's compiled anchor trusts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "manifest_signer.hpp"
#include "runtime_manifest/records.hpp"

namespace kivo::runtime_manifest::testing {

// Keeps the order fields are written in, so a payload reads as the signer wrote it.
using Ordered = nlohmann::ordered_json;

inline constexpr std::uint64_t test_now = 1'800'000'000;

// A contract address or code hash, different for every n and never all zeros.
std::string address(int n);
std::string code_hash(int n);

// A valid runtime whose contracts are numbered from 10 * n.
Ordered runtime_json(int n, std::string_view policy = "v6-packs-v1");
// A valid manifest issued at `issued_at`, valid for a day, with `runtimes` packs runtimes.
Ordered manifest_json(std::uint64_t revision, std::uint64_t issued_at = test_now, int runtimes = 1);

const tools::SigningKey& test_key();
Envelope sign(std::string payload, std::string key_id = "kivo-stall-runtime-1");
// The compact envelope text of the manifest signed with the test key.
std::string signed_envelope(const Ordered& manifest);

// `text` with its first `from` replaced by `to`; a test failure when `from` is not there.
std::string replaced(std::string text, std::string_view from, std::string_view to);

}  // namespace kivo::runtime_manifest::testing
