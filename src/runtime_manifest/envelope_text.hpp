// The envelope as the cache file holds it.
#pragma once

#include <string>

#include "runtime_manifest/records.hpp"

namespace kivo::runtime_manifest {

// A compact JSON object: "keyId", "payload" and "signature" in this order, no white space.
std::string write_envelope(const Envelope& envelope);

}  // namespace kivo::runtime_manifest
