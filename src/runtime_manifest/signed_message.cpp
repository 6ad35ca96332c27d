/*
 * Builds the exact bytes the manifest signature covers.
 */
#include "runtime_manifest/signed_message.hpp"

#include <kivo/build_settings.hpp>

namespace kivo::runtime_manifest {

// The build fails if the domain setting changes length.
static_assert(build_settings::manifest_signing_domain.size() == 31);

std::string signed_message(std::string_view payload) {
  std::string message;
  message.reserve(build_settings::manifest_signing_domain.size() + 1 + payload.size());
  message += build_settings::manifest_signing_domain;
  // The zero byte marks where the domain ends and the payload begins.
  message += '\0';
  message += payload;
  return message;
}

}  // namespace kivo::runtime_manifest
