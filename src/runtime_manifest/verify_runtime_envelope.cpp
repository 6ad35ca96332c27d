/*
 * Turns envelope text into a verified manifest, all or nothing: it bounds the size, parses the
 * envelope, and matches its key id with the trust anchor. It then verifies the Ed25519 signature
 * over signed_message of the payload, and only then parses the payload as a manifest and tests its
 * header rules and every runtime. Each refusal on the way is the same approvals_error(), so the
 * result never says which rule failed.
 */
#include "runtime_manifest/verify_runtime_envelope.hpp"

#include <sodium.h>

#include <array>
#include <string>
#include <unordered_set>

#include "runtime_manifest/approvals_error.hpp"
#include "runtime_manifest/deserialize.hpp"
#include "runtime_manifest/issue_time.hpp"
#include "runtime_manifest/padded_base64.hpp"
#include "runtime_manifest/signed_message.hpp"
#include "runtime_manifest/text_rules.hpp"

namespace kivo::runtime_manifest {
namespace {

constexpr std::string_view manifest_schema = "kivo.stall.runtime-manifest.v1";
constexpr std::uint64_t market_chain_id = 4663;
// The wallet page reads revisions as safe integers.
constexpr std::uint64_t max_revision = (std::uint64_t{1} << 53) - 1;
constexpr std::uint64_t max_lifetime = 7'776'000;  // 90 days
constexpr std::size_t max_runtimes = 256;
constexpr std::size_t contracts_per_runtime = 5;

bool signature_holds(const Envelope& envelope, const Trust& trust) {
  // The static is set once, so an init that failed refuses every signature for the rest of the
  // run.
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready)
    return false;
  const auto public_key = decode_padded_base64(trust.public_key, crypto_sign_PUBLICKEYBYTES);
  if (!public_key)
    return false;
  const auto signature = decode_padded_base64(envelope.signature, crypto_sign_BYTES);
  if (!signature)
    return false;
  // The signature covers signed_message(payload), not the payload text itself.
  const std::string message = signed_message(envelope.payload);
  return crypto_sign_verify_detached(
             reinterpret_cast<const unsigned char*>(signature->data()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
             reinterpret_cast<const unsigned char*>(public_key->data())) == 0;
}

// expires_at > issued_at is tested before the subtraction, so it cannot wrap. For example, issued
// 1000 and expiring 7,777,000 gives exactly 7,776,000 and passes, while one second later fails.
// Expiry against now is not tested here.
bool manifest_rules_hold(const Manifest& manifest, std::uint64_t now) {
  return manifest.schema == manifest_schema && manifest.chain_id == market_chain_id &&
         manifest.revision >= 1 && manifest.revision <= max_revision &&
         manifest.issued_at <= latest_issued_at(now) && manifest.expires_at > manifest.issued_at &&
         manifest.expires_at - manifest.issued_at <= max_lifetime &&
         manifest.runtimes.size() <= max_runtimes && is_commit_hash(manifest.source_commit);
}

// The pointers borrow the runtime's strings and must not outlive it.
std::array<const std::string*, contracts_per_runtime> contracts_of(const Runtime& runtime) {
  return {&runtime.market, &runtime.factory, &runtime.pot, &runtime.pool, &runtime.entropy};
}

// Five contracts give ten comparisons. Exact text equality is address equality here because
// is_prefixed_hex admits lower-case digits only.
bool contracts_pairwise_different(const Runtime& runtime) {
  const auto contracts = contracts_of(runtime);
  for (std::size_t i = 0; i < contracts.size(); ++i)
    for (std::size_t j = i + 1; j < contracts.size(); ++j)
      if (*contracts[i] == *contracts[j])
        return false;
  return true;
}

bool runtimes_hold(const std::vector<Runtime>& runtimes) {
  // The views point into the runtimes' strings. A repeated id or market makes insert's second
  // false and refuses the whole manifest.
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string_view> markets;
  ids.reserve(runtimes.size());
  markets.reserve(runtimes.size());
  for (const Runtime& runtime : runtimes) {
    // Five distinct addresses, each with its own key, together with exactly five entries leave no
    // room for an extra code hash.
    if (!is_identifier(runtime.id) || !is_identifier(runtime.policy) ||
        !ids.insert(runtime.id).second || !markets.insert(runtime.market).second ||
        !contracts_pairwise_different(runtime) ||
        runtime.code_hashes.size() != contracts_per_runtime || !check_runtime_contracts(runtime))
      return false;
  }
  return true;
}

}  // namespace

// Each address must be 20-byte hex, and its code hash is looked up under exactly that text.
bool check_runtime_contracts(const Runtime& runtime) {
  for (const std::string* contract : contracts_of(runtime)) {
    if (!is_prefixed_hex(*contract, 20))
      return false;
    const auto hash = runtime.code_hashes.find(*contract);
    if (hash == runtime.code_hashes.end() || !is_prefixed_hex(hash->second, 32))
      return false;
  }
  return true;
}

WalletResult<VerifiedManifest> verify_runtime_envelope(std::string_view text, const Trust& trust,
                                                       std::uint64_t now) {
  // Oversized text is refused before any parsing.
  if (text.size() > max_envelope_size)
    return std::unexpected(approvals_error());
  auto envelope = deserialize_envelope(text);
  // The key id is compared before the costlier signature check, and the payload is parsed only
  // after the signature holds.
  if (!envelope || envelope->key_id != trust.key_id || !signature_holds(*envelope, trust))
    return std::unexpected(approvals_error());
  auto manifest = deserialize_manifest(envelope->payload);
  if (!manifest || !manifest_rules_hold(*manifest, now) || !runtimes_hold(manifest->runtimes))
    return std::unexpected(approvals_error());
  return VerifiedManifest{std::move(*envelope), std::move(*manifest)};
}

}  // namespace kivo::runtime_manifest
