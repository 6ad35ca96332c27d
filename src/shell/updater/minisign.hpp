// Minisign public keys and signatures, and the verification `minisign -V` performs: the key ids
// must match, the Ed25519 signature must hold over the file (legacy "Ed") or over its BLAKE2b-512
// hash (prehashed "ED"), and the global signature must hold over the signature and the trusted
// comment. Files are read line by line as the minisign tool reads them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::shell {

using MinisignKeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id;
  std::array<unsigned char, 32> key;
};

struct MinisignSignature {
  bool prehashed = false;
  MinisignKeyId key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature;
};

enum class MinisignFailure {
  malformed_key,        // not a public-key file, or not Base64 of one
  malformed_signature,  // not a signature file, or not Base64 of one
  unknown_algorithm,    // the signature is neither legacy nor prehashed Ed25519
  key_mismatch,         // signed with another key id
  invalid_signature,    // the file's signature does not hold
  invalid_comment,      // the trusted comment's global signature does not hold
};

// The text of a public-key file: an untrusted comment line, then the key line.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
std::expected<MinisignSignature, MinisignFailure> parse_minisign_signature(
    std::string_view file_text);

// `signature_base64` and `public_key_base64` are standard Base64 (with padding) of the two files.
// Gives the trusted comment, which the global signature has shown to be the signer's.
std::expected<std::string, MinisignFailure> verify_minisign(std::string_view message,
                                                            std::string_view signature_base64,
                                                            std::string_view public_key_base64);

}  // namespace kivo::shell
