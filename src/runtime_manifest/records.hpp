// The records of the signed runtime manifest: the compiled trust anchor, the envelope that is
// downloaded and cached, the manifest it signs and the market deployments listed in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo::runtime_manifest {

// Who signs manifests and where they are published.
struct Trust {
  std::string key_id;
  std::string public_key;  // padded Base64 of the 32-byte Ed25519 key
  std::string url;
  bool operator==(const Trust&) const = default;
};

// The signed document as downloaded and cached; its texts are kept as read so that it can be
// written back and compared byte for byte.
struct Envelope {
  std::string key_id;
  std::string payload;    // the Manifest as JSON text
  std::string signature;  // padded Base64 of the 64-byte Ed25519 signature
  bool operator==(const Envelope&) const = default;
};

// One market deployment: its five contracts and the hash of each one's deployed code.
struct Runtime {
  std::string id;
  std::string policy;
  std::string market;
  std::string factory;
  std::string pot;
  std::string pool;
  std::string entropy;
  std::map<std::string, std::string> code_hashes;  // contract address to code hash
  bool operator==(const Runtime&) const = default;
};

struct Manifest {
  std::string schema;
  std::uint64_t revision = 0;
  std::uint64_t issued_at = 0;   // seconds since 1970 (UTC)
  std::uint64_t expires_at = 0;  // seconds since 1970 (UTC)
  std::uint64_t chain_id = 0;
  std::string source_commit;
  std::vector<Runtime> runtimes;
  bool operator==(const Manifest&) const = default;
};

// An envelope whose signature and manifest passed every rule.
struct VerifiedManifest {
  Envelope envelope;
  Manifest manifest;
  bool operator==(const VerifiedManifest&) const = default;
};

}  // namespace kivo::runtime_manifest
