// What the shell serves on its local origin and which page may invoke which command, taken from
// the compiled configuration.
#pragma once

#include <memory>

#include "config/compiled_config.hpp"
#include "shell/app_spec.hpp"

namespace kivo {

shell::ShellPolicy shell_policy(std::shared_ptr<const config::CompiledConfig> config);

shell::WindowIcon shell_window_icon(const config::WindowIcon& icon);

}  // namespace kivo
