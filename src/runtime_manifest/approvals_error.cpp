/*
 * Builds the single wallet error that every contract-approvals refusal returns.
 */
#include "runtime_manifest/approvals_error.hpp"

namespace kivo::runtime_manifest {

WalletError approvals_error() {
  return WalletError::make(
      "Contract approvals could not be verified. Refresh the market and try again.");
}

}  // namespace kivo::runtime_manifest
