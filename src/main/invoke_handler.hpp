// The shell's handler of page invocations that passed the permission grants.
#pragma once

#include <span>

#include "command/command_definition.hpp"
#include "shell/invocation.hpp"

namespace kivo {

// True when the command is one of the table's, whatever then becomes of the invocation, which it
// takes over; false otherwise, leaving the invocation untouched for the shell to refuse as unknown.
// Runs on the UI thread.
bool dispatch_invocation(std::span<const CommandEntry> table, shell::Invocation&& invocation);

// dispatch_invocation over the program's own commands.
bool invoke_handler(shell::Invocation&& invocation);

}  // namespace kivo
