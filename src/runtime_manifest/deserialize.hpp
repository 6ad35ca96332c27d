// Reading the manifest's records from JSON text under their common rules (strict_json.hpp): either
// form, exact keys, strings and unsigned 64-bit integers where each field wants them. Only the
// shape is tested here; verify_runtime_envelope tests the content.
#pragma once

#include <optional>
#include <string_view>

#include "runtime_manifest/records.hpp"
#include "runtime_manifest/strict_json.hpp"

namespace kivo::runtime_manifest {

std::optional<Trust> deserialize_trust(std::string_view text);
std::optional<Envelope> deserialize_envelope(std::string_view text);
// Reads each entry of "runtimes" with deserialize_runtime.
std::optional<Manifest> deserialize_manifest(std::string_view text);
// "codeHashes" is an object of strings; a key written twice keeps its later value.
std::optional<Runtime> deserialize_runtime(StrictValue& value);

}  // namespace kivo::runtime_manifest
