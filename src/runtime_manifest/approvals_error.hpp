// The one refusal of contract approvals: nothing about which rule failed reaches the page.
#pragma once

#include "command/wallet_error.hpp"

namespace kivo::runtime_manifest {

// Code -32602, "Contract approvals could not be verified. Refresh the market and try again."
WalletError approvals_error();

}  // namespace kivo::runtime_manifest
