// Builds the compiled configuration on a thread of its own with an 8 MiB stack.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "config/compiled_config.hpp"

namespace kivo {

inline constexpr std::size_t configuration_thread_stack = 8 * 1024 * 1024;

// Fails with the system's text when the thread cannot be started. A failure inside the thread
// ends the process with exit code 101.
std::expected<std::shared_ptr<const config::CompiledConfig>, std::string> build_configuration(
    const config::AssetTable& table);

}  // namespace kivo
