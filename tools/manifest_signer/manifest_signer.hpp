// Signing runtime manifests: what the maker runs to publish one, and what the tests run to make
// their fixtures with the build's test key.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime_manifest/records.hpp"

namespace kivo::tools {

// libsodium's form of an Ed25519 secret key: the 32-byte seed followed by the public key.
using SigningKey = std::array<unsigned char, 64>;

// An Ed25519 private key as `openssl genpkey -algorithm ed25519` writes it: a PEM "PRIVATE KEY"
// block holding the PKCS#8 form of RFC 8410, nothing else.
std::optional<SigningKey> read_signing_key_pem(std::string_view pem);

// The public key as the trust anchor writes it: padded Base64 of its 32 bytes.
std::string public_key_base64(const SigningKey& key);

// The envelope of `payload`, signed over the build's signing domain, a zero byte and the payload.
runtime_manifest::Envelope sign_manifest_payload(std::string payload, const SigningKey& key,
                                                 std::string key_id = "kivo-stall-runtime-1");

}  // namespace kivo::tools
