// The per-run secret that every page-to-native message carries. It is known only to the shell's
// own script in each top-level document, so a message from a frame that cannot read it is dropped.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell_error.hpp"

namespace kivo::shell::gtk {

// 32 bytes from the operating system's random source, as lower-case hex.
ShellResult<std::string> draw_run_key();

// Compares in time independent of where the texts differ.
bool run_key_matches(std::string_view expected, std::string_view given);

}  // namespace kivo::shell::gtk
