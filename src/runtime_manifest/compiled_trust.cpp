/*
 * Parses the build's embedded trust JSON on every call and aborts with a message on stderr if it
 * does not read.
 */
#include "runtime_manifest/compiled_trust.hpp"

#include <cstdio>
#include <cstdlib>

#include <kivo/build_settings.hpp>

#include "runtime_manifest/deserialize.hpp"

namespace kivo::runtime_manifest {

Trust compiled_trust() {
  auto trust = deserialize_trust(build_settings::runtime_trust);
  if (!trust) {
    std::fputs("compiled runtime trust\n", stderr);
    std::abort();
  }
  return std::move(*trust);
}

}  // namespace kivo::runtime_manifest
