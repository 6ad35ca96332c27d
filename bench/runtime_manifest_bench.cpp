// Verifying a full manifest (256 runtimes) against its floor: one bare Ed25519 check of the same
// signed bytes plus a plain JSON parse of the payload. bench/measurements/runtime_manifest.mjs
// turns the figures into the bench table's ratio; the goal is under 2 ms and at most 3 times the
// floor.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "runtime_manifest/compiled_trust.hpp"
#include "runtime_manifest/envelope_text.hpp"
#include "runtime_manifest/padded_base64.hpp"
#include "runtime_manifest/signed_message.hpp"
#include "runtime_manifest/verify_runtime_envelope.hpp"

namespace {

using namespace kivo::runtime_manifest;
using Ordered = nlohmann::ordered_json;

// A fixed instant in seconds, used both as issuedAt and as the verification time. With expiresAt
// one day later, the manifest is inside its validity window on every run.
constexpr std::uint64_t now = 1'800'000'000;

// Gives "0x" followed by `digits` hex digits: n+1 as 16 lowercase digits, left-padded with 'b'.
// For example, hex_of(23, 40) is "0x", then 24 'b', then "0000000000000018". `digits` must be at
// least 16.
std::string hex_of(int n, std::size_t digits) {
  char tail[17];
  std::snprintf(tail, sizeof tail, "%016x", static_cast<unsigned>(n) + 1);
  return "0x" + std::string(digits - 16, 'b') + tail;
}

// ordered_json keeps insertion order, so the dumped text lists the keys in the order written here.
std::string full_payload() {
  Ordered manifest = {{"schema", "kivo.stall.runtime-manifest.v1"},
                      {"revision", 41},
                      {"issuedAt", now},
                      {"expiresAt", now + 86'400},
                      {"chainId", 4663},
                      {"sourceCommit", "0123456789abcdef0123456789abcdef01234567"},
                      {"runtimes", Ordered::array()}};
  const char* contracts[] = {"market", "factory", "pot", "pool", "entropy"};
  // Builds 256 runtimes, each with five addresses keyed by contract name and a codeHashes object
  // mapping each address to a 64-digit value. Indices 10*n+i keep all of them distinct.
  for (int n = 0; n < 256; ++n) {
    Ordered runtime = {{"id", "runtime-" + std::to_string(n)}, {"policy", "v6-packs-v1"}};
    Ordered hashes = Ordered::object();
    for (int i = 0; i < 5; ++i) {
      runtime[contracts[i]] = hex_of(10 * n + i, 40);
      hashes[hex_of(10 * n + i, 40)] = hex_of(10 * n + i, 64);
    }
    runtime["codeHashes"] = hashes;
    manifest["runtimes"].push_back(runtime);
  }
  return manifest.dump();
}

// Members initialise in declaration order: payload, then the message built from it, then the trust
// record. The constructor then makes a fresh key pair, signs the message and builds the envelope.
struct Fixture {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  unsigned char signature[crypto_sign_BYTES];
  std::string payload = full_payload();
  std::string message = signed_message(payload);
  Trust trust = compiled_trust();
  std::string envelope;

  Fixture() {
    // libsodium must be initialised before any key is made or anything is signed.
    if (sodium_init() < 0)
      std::abort();
    crypto_sign_keypair(public_key, secret_key);
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    // Swaps in the fresh public key, so the trust record matches the key that signed this
    // envelope.
    trust.public_key = encode_padded_base64(
        std::string_view(reinterpret_cast<const char*>(public_key), sizeof public_key));
    envelope = write_envelope({trust.key_id, payload,
                               encode_padded_base64(std::string_view(
                                   reinterpret_cast<const char*>(signature), sizeof signature))});
    // Aborts before timing anything if the envelope is rejected, so the benchmark never measures a
    // failing path.
    if (!verify_runtime_envelope(envelope, trust, now))
      std::abort();
  }
};

// Built on first use and shared by all three benchmarks, so they measure the same bytes and key.
const Fixture& fixture() {
  static const Fixture made;
  return made;
}

void verify_full_manifest(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(verify_runtime_envelope(f.envelope, f.trust, now));
  // Reports the envelope's size beside its time.
  state.counters["envelope_bytes"] = static_cast<double>(f.envelope.size());
}
BENCHMARK(verify_full_manifest)->Unit(benchmark::kMicrosecond);

// The floor: the same detached signature check plus a parse of the payload with plain json rather
// than ordered_json.
void floor_signature_check_and_parse(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto_sign_verify_detached(
        f.signature, reinterpret_cast<const unsigned char*>(f.message.data()), f.message.size(),
        f.public_key));
    benchmark::DoNotOptimize(nlohmann::json::parse(f.payload));
  }
}
BENCHMARK(floor_signature_check_and_parse)->Unit(benchmark::kMicrosecond);

// The signature check alone, to separate the cryptographic cost from the parse.
void bare_signature_check(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_sign_verify_detached(
        f.signature, reinterpret_cast<const unsigned char*>(f.message.data()), f.message.size(),
        f.public_key));
}
BENCHMARK(bare_signature_check)->Unit(benchmark::kMicrosecond);

}  // namespace
