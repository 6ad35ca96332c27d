// libFuzzer target for verify_runtime_envelope. Each input is tried as an envelope under the
// compiled anchor and, so that the manifest's rules are reached although no input can forge a
// signature, with a key of the fuzzer's own: the envelope's payload signed again, and the whole
// input signed as a payload. Every accepted
// envelope, written out as the cache file holds it and read again, must verify to the same result.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime_manifest/compiled_trust.hpp"
#include "runtime_manifest/deserialize.hpp"
#include "runtime_manifest/envelope_text.hpp"
#include "runtime_manifest/padded_base64.hpp"
#include "runtime_manifest/signed_message.hpp"
#include "runtime_manifest/verify_runtime_envelope.hpp"

namespace {

using namespace kivo::runtime_manifest;

constexpr std::uint64_t now = 1'800'000'000;

struct FuzzSigner {
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  Trust trust;

  FuzzSigner() {
    if (sodium_init() < 0)
      std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
    trust = compiled_trust();
    trust.public_key = encode_padded_base64(
        std::string_view(reinterpret_cast<const char*>(public_key.data()), public_key.size()));
  }

  Envelope signed_again(Envelope envelope) const {
    const std::string message = signed_message(envelope.payload);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key.data());
    envelope.key_id = trust.key_id;
    envelope.signature = encode_padded_base64(
        std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
    return envelope;
  }
};

void check_round_trip(const VerifiedManifest& verified, const Trust& trust) {
  const std::string written = write_envelope(verified.envelope);
  const auto again = verify_runtime_envelope(written, trust, now);
  if (!again || *again != verified)
    std::abort();
}

void verify_and_check(std::string_view text, const Trust& trust) {
  const auto verified = verify_runtime_envelope(text, trust, now);
  if (verified)
    check_round_trip(*verified, trust);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzSigner signer;
  static const Trust compiled = compiled_trust();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  verify_and_check(text, compiled);
  if (size <= max_envelope_size) {
    if (auto envelope = deserialize_envelope(text))
      verify_and_check(write_envelope(signer.signed_again(std::move(*envelope))), signer.trust);
    verify_and_check(write_envelope(signer.signed_again({"", std::string(text), ""})),
                     signer.trust);
  }
  return 0;
}
