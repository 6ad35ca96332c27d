/*
 * Turns JSON text into Trust, Envelope and Manifest records. read_strict_json parses the text,
 * record_fields maps the record's array or object form onto a fixed list of names, and
 * take_strings and take_number move each field into the record. deserialize_manifest hands each
 * element of "runtimes" to deserialize_runtime, which also fills the code-hash map. Any field of
 * the wrong kind or any bad runtime gives nullopt, never a partly filled record.
 */
#include "runtime_manifest/deserialize.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace kivo::runtime_manifest {
namespace {

// Moves every field's string into its target; false when any field is not a string.
template <std::size_t N>
bool take_strings(const std::array<StrictValue*, N>& fields,
                  const std::array<std::string*, N>& targets) {
  for (std::size_t i = 0; i < N; ++i) {
    // A null target skips its field, which the caller then reads some other way. In the manifest,
    // these are the four numbers and "runtimes".
    if (targets[i] == nullptr)
      continue;
    // string_field gives null for a number, object or array, so a single wrong kind rejects the
    // whole record.
    std::string* text = string_field(fields[i]);
    if (text == nullptr)
      return false;
    *targets[i] = std::move(*text);
  }
  return true;
}

// On failure the target keeps its old value; callers discard the record anyway.
bool take_number(const StrictValue* field, std::uint64_t& target) {
  auto number = number_field(field);
  if (!number)
    return false;
  target = *number;
  return true;
}

// A failed parse becomes nullopt here, so each caller checks a single optional for both parse and
// shape errors.
template <std::size_t N>
std::optional<std::array<StrictValue*, N>> read_record(
    std::optional<StrictValue>& value, const std::array<std::string_view, N>& names) {
  if (!value)
    return std::nullopt;
  return record_fields(*value, names);
}

// The order of each list is the order of the array form and fixes the indices used below; for
// example, manifest_names[6] is "runtimes" and runtime_names[7] is "codeHashes".
constexpr std::array<std::string_view, 3> trust_names{"keyId", "publicKey", "url"};
constexpr std::array<std::string_view, 3> envelope_names{"keyId", "payload", "signature"};
constexpr std::array<std::string_view, 7> manifest_names{
    "schema", "revision", "issuedAt", "expiresAt", "chainId", "sourceCommit", "runtimes"};
constexpr std::array<std::string_view, 8> runtime_names{"id",  "policy", "market",  "factory",
                                                        "pot", "pool",   "entropy", "codeHashes"};

}  // namespace

std::optional<Trust> deserialize_trust(std::string_view text) {
  auto value = read_strict_json(text);
  // The fields point into `value`, which stays alive for the rest of this function while strings
  // are moved out of it.
  const auto fields = read_record(value, trust_names);
  Trust trust;
  if (!fields || !take_strings(*fields, {&trust.key_id, &trust.public_key, &trust.url}))
    return std::nullopt;
  return trust;
}

std::optional<Envelope> deserialize_envelope(std::string_view text) {
  auto value = read_strict_json(text);
  const auto fields = read_record(value, envelope_names);
  Envelope envelope;
  if (!fields || !take_strings(*fields, {&envelope.key_id, &envelope.payload, &envelope.signature}))
    return std::nullopt;
  return envelope;
}

std::optional<Manifest> deserialize_manifest(std::string_view text) {
  auto value = read_strict_json(text);
  const auto fields = read_record(value, manifest_names);
  Manifest manifest;
  // Indices 1 to 4 follow manifest_names: revision, issuedAt, expiresAt, chainId.
  if (!fields ||
      !take_strings(*fields, {&manifest.schema, nullptr, nullptr, nullptr, nullptr,
                              &manifest.source_commit, nullptr}) ||
      !take_number((*fields)[1], manifest.revision) ||
      !take_number((*fields)[2], manifest.issued_at) ||
      !take_number((*fields)[3], manifest.expires_at) ||
      !take_number((*fields)[4], manifest.chain_id))
    return std::nullopt;
  // Every slot is set once record_fields succeeds: N members land in N distinct slots, so
  // dereferencing needs no null check.
  StrictValue& runtimes = *(*fields)[6];
  if (runtimes.kind != StrictValue::Kind::array)
    return std::nullopt;
  // Reserving first means that adding the entries causes no reallocation.
  manifest.runtimes.reserve(runtimes.items.size());
  // One malformed entry rejects the whole manifest.
  for (StrictValue& entry : runtimes.items) {
    auto runtime = deserialize_runtime(entry);
    if (!runtime)
      return std::nullopt;
    manifest.runtimes.push_back(std::move(*runtime));
  }
  return manifest;
}

// Takes a non-const value because the runtime's strings and keys are moved out of it.
std::optional<Runtime> deserialize_runtime(StrictValue& value) {
  const auto fields = record_fields(value, runtime_names);
  Runtime runtime;
  if (!fields ||
      !take_strings(*fields, {&runtime.id, &runtime.policy, &runtime.market, &runtime.factory,
                              &runtime.pot, &runtime.pool, &runtime.entropy, nullptr}))
    return std::nullopt;
  // Index 7 is "codeHashes", read by hand because it is a map, not a string.
  StrictValue& code_hashes = *(*fields)[7];
  // Unlike a record, this map has no array form: an array here is refused. An empty object gives
  // an empty map.
  if (code_hashes.kind != StrictValue::Kind::object)
    return std::nullopt;
  // keys[i] belongs to items[i]; a value that is not a string rejects the runtime.
  for (std::size_t i = 0; i < code_hashes.items.size(); ++i) {
    std::string* hash = string_field(&code_hashes.items[i]);
    if (hash == nullptr)
      return std::nullopt;
    runtime.code_hashes.insert_or_assign(std::move(code_hashes.keys[i]), std::move(*hash));
  }
  return runtime;
}

}  // namespace kivo::runtime_manifest
