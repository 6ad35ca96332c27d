#include "manifest_signer.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "runtime_manifest/padded_base64.hpp"
#include "runtime_manifest/signed_message.hpp"

namespace kivo::tools {
namespace {

constexpr std::string_view pem_begin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view pem_end = "-----END PRIVATE KEY-----";
// PKCS#8 PrivateKeyInfo for id-Ed25519 (1.3.101.112) up to the 32-byte seed.
constexpr unsigned char pkcs8_ed25519_prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                                  0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

}  // namespace

std::optional<SigningKey> read_signing_key_pem(std::string_view pem) {
  if (sodium_init() < 0)
    return std::nullopt;
  const auto begin = pem.find(pem_begin);
  const auto end = pem.find(pem_end);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
    return std::nullopt;
  std::string body(pem.substr(begin + pem_begin.size(), end - begin - pem_begin.size()));
  std::erase_if(body, [](char c) { return c == '\n' || c == '\r'; });
  auto der = runtime_manifest::decode_padded_base64(
      body, sizeof pkcs8_ed25519_prefix + crypto_sign_SEEDBYTES);
  sodium_memzero(body.data(), body.size());
  if (!der || std::memcmp(der->data(), pkcs8_ed25519_prefix, sizeof pkcs8_ed25519_prefix) != 0)
    return std::nullopt;
  SigningKey key{};
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_seed_keypair(
      public_key, key.data(),
      reinterpret_cast<const unsigned char*>(der->data()) + sizeof pkcs8_ed25519_prefix);
  sodium_memzero(der->data(), der->size());
  return key;
}

std::string public_key_base64(const SigningKey& key) {
  const auto* public_key = key.data() + crypto_sign_SEEDBYTES;
  return runtime_manifest::encode_padded_base64(
      std::string_view(reinterpret_cast<const char*>(public_key), crypto_sign_PUBLICKEYBYTES));
}

runtime_manifest::Envelope sign_manifest_payload(std::string payload, const SigningKey& key,
                                                 std::string key_id) {
  const std::string message = runtime_manifest::signed_message(payload);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.data());
  return {
      .key_id = std::move(key_id),
      .payload = std::move(payload),
      .signature = runtime_manifest::encode_padded_base64(
          std::string_view(reinterpret_cast<const char*>(signature), sizeof signature)),
  };
}

}  // namespace kivo::tools
