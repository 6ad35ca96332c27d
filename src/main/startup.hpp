// The program's start-up, in its fixed order, up to the event loop.
#pragma once

#include <string>
#include <vector>

namespace kivo {

// command_line is the program path followed by its arguments; only a second start's hand-over
// carries them. Returns the process exit code.
int run_program(std::vector<std::string> command_line);

}  // namespace kivo
