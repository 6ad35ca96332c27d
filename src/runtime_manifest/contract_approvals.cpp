/*
 * Turns a verified manifest into the contract approvals answer. collect_runtimes checks the
 * manifest's time window and copies out the runtimes of packs_policy. write_contract_approvals
 * serializes the result as compact JSON with a fixed key order.
 */
#include "runtime_manifest/contract_approvals.hpp"

#include <string>

#include "json/json.hpp"
#include "runtime_manifest/approvals_error.hpp"
#include "runtime_manifest/issue_time.hpp"

namespace kivo::runtime_manifest {
namespace {

bool inside_window(const Manifest& manifest, std::uint64_t now) {
  // issued_at may lie ahead of now only by the slack latest_issued_at allows.
  return now < manifest.expires_at && manifest.issued_at <= latest_issued_at(now);
}

// Yields the next runtime of packs_policy after `position` as a deep copy, or none at the end.
std::optional<Runtime> next_packs_runtime(const std::vector<Runtime>& runtimes,
                                          std::size_t& position) {
  while (position < runtimes.size()) {
    // Position advances past every runtime examined, so the next call resumes after the last one
    // returned.
    const Runtime& runtime = runtimes[position++];
    if (runtime.policy == packs_policy)
      return runtime;
  }
  return std::nullopt;
}

std::string write_runtime(const Runtime& runtime) {
  // Values write their keys in byte order; codeHashes has no fixed order.
  const json::Value code_hashes(runtime.code_hashes);
  const json::Value id = runtime.id, policy = runtime.policy, market = runtime.market,
                    factory = runtime.factory, pot = runtime.pot, pool = runtime.pool,
                    entropy = runtime.entropy;
  // write_fields takes the keys in this listed order, which fixes the order the header promises.
  return json::write_fields({{"id", id},
                             {"policy", policy},
                             {"market", market},
                             {"factory", factory},
                             {"pot", pot},
                             {"pool", pool},
                             {"entropy", entropy},
                             {"codeHashes", code_hashes}});
}

}  // namespace

WalletResult<ContractApprovals> collect_runtimes(const VerifiedManifest& verified,
                                                 std::uint64_t now) {
  const Manifest& manifest = verified.manifest;
  // An out-of-window manifest yields only the generic approvals error and no runtimes.
  if (!inside_window(manifest, now))
    return std::unexpected(approvals_error());
  ContractApprovals approvals{
      .revision = manifest.revision, .expires_at = manifest.expires_at, .runtimes = {}};
  std::size_t position = 0;
  // Ends when next_packs_runtime returns none; a manifest with no packs runtimes gives an empty
  // list.
  while (auto runtime = next_packs_runtime(manifest.runtimes, position))
    approvals.runtimes.push_back(std::move(*runtime));
  return approvals;
}

std::string write_contract_approvals(const ContractApprovals& approvals) {
  // Numbers are written with to_string, e.g. revision 7 and expiresAt 1000 start the text
  // {"revision":7,"expiresAt":1000,"runtimes":[.
  std::string text = "{\"revision\":" + std::to_string(approvals.revision) +
                     ",\"expiresAt\":" + std::to_string(approvals.expires_at) + ",\"runtimes\":[";
  for (std::size_t i = 0; i < approvals.runtimes.size(); ++i) {
    // A comma goes before every runtime but the first, so an empty list writes [].
    if (i > 0)
      text += ',';
    text += write_runtime(approvals.runtimes[i]);
  }
  text += "]}";
  return text;
}

}  // namespace kivo::runtime_manifest
