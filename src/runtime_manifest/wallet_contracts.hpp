// The wallet page's command wallet_contracts: the approved market runtimes and their code hashes,
// from a manifest that is verified, never rolled back and inside its time window.
#pragma once

#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "runtime_manifest/runtime_manifests.hpp"
#include "shell/invocation.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::runtime_manifest {

// The body of wallet_contracts: loads the cache file once per run, fetches at most once per 60
// seconds, adopts a fetched manifest only when its revision does not go back and only after it is
// written to the cache file, and answers the ContractApprovals text. Every failure after the
// caller check is approvals_error(); a failed fetch is never reported.
shell::Task<WalletResult<shell::JsonText>> fetch_contract_approvals(const CommandCaller& caller,
                                                                    RuntimeManifests& manifests);

}  // namespace kivo::runtime_manifest
