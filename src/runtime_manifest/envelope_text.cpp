/*
 * Writes an Envelope back as JSON text through the project's json writer, with a fixed field
 * order.
 */
#include "runtime_manifest/envelope_text.hpp"

#include "json/json.hpp"

namespace kivo::runtime_manifest {

std::string write_envelope(const Envelope& envelope) {
  const json::Value key_id = envelope.key_id;
  const json::Value payload = envelope.payload;
  const json::Value signature = envelope.signature;
  return json::write_fields({{"keyId", key_id}, {"payload", payload}, {"signature", signature}});
}

}  // namespace kivo::runtime_manifest
