// The trust anchor compiled into this build.
#pragma once

#include "runtime_manifest/records.hpp"

namespace kivo::runtime_manifest {

// Read from its compiled JSON text under the records' rules each time it is used. The text is part
// of the build and always reads; a build whose anchor does not read ends the program with
// "compiled runtime trust".
Trust compiled_trust();

}  // namespace kivo::runtime_manifest
