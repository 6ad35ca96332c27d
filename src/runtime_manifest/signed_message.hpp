// What a manifest's signature covers; the signer of the manifests builds the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace kivo::runtime_manifest {

// The signing domain (a build setting of 31 ASCII bytes), one zero byte, then the payload's bytes.
std::string signed_message(std::string_view payload);

}  // namespace kivo::runtime_manifest
