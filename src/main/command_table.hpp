// The program's own commands: every command a page may invoke, with its arguments and body. The
// shell refuses any other name as unknown.
#pragma once

#include <cstddef>
#include <span>

#include "command/command_definition.hpp"

namespace kivo {

std::span<const CommandEntry> command_table();

// The largest arguments text, in bytes, that a command of the table can legitimately be given:
// the shell refuses a larger one before reading it.
std::size_t largest_command_arguments();

}  // namespace kivo
