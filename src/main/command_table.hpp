// The program's own commands: every command a page may invoke, with its arguments and body. A
// command whose body has not landed yet is absent, so the shell refuses it as unknown.
#pragma once

#include <span>

#include "command/command_definition.hpp"

namespace kivo {

std::span<const CommandEntry> command_table();

}  // namespace kivo
