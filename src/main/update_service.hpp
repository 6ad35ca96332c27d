// The update service as the compiled update settings configure it: feed, public key, and the
// per-user install tree of this build.
#pragma once

#include <memory>

#include "config/compiled_config.hpp"
#include "updates/update_service.hpp"

namespace kivo {

std::shared_ptr<updates::UpdateService> build_update_service(const config::CompiledConfig& config);

}  // namespace kivo
