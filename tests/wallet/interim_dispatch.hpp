/*
 * Declares the router that the wallet tests use to dispatch a command and learn whether it handled
 * it.
 */
#pragma once
#include "shell/invocation.hpp"
namespace kivo::wallet::testing {
bool interim_invoke_handler(shell::Invocation&& invocation);
}
