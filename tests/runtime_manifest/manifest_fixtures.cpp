#include "manifest_fixtures.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "runtime_manifest/envelope_text.hpp"

namespace kivo::runtime_manifest::testing {
namespace {

std::string numbered_hex(int n, std::size_t digits) {
  char tail[17];
  std::snprintf(tail, sizeof tail, "%016x", static_cast<unsigned>(n) + 1);
  return "0x" + std::string(digits - 16, 'a') + tail;
}

}  // namespace

std::string address(int n) {
  return numbered_hex(n, 40);
}

std::string code_hash(int n) {
  return numbered_hex(n, 64);
}

Ordered runtime_json(int n, std::string_view policy) {
  Ordered runtime;
  runtime["id"] = "runtime-" + std::to_string(n);
  runtime["policy"] = policy;
  const char* contracts[] = {"market", "factory", "pot", "pool", "entropy"};
  Ordered hashes = Ordered::object();
  for (int i = 0; i < 5; ++i) {
    runtime[contracts[i]] = address(10 * n + i);
    hashes[address(10 * n + i)] = code_hash(10 * n + i);
  }
  runtime["codeHashes"] = hashes;
  return runtime;
}

Ordered manifest_json(std::uint64_t revision, std::uint64_t issued_at, int runtimes) {
  Ordered manifest;
  manifest["schema"] = "kivo.stall.runtime-manifest.v1";
  manifest["revision"] = revision;
  manifest["issuedAt"] = issued_at;
  manifest["expiresAt"] = issued_at + 86'400;
  manifest["chainId"] = 4663;
  manifest["sourceCommit"] = "0123456789abcdef0123456789abcdef01234567";
  manifest["runtimes"] = Ordered::array();
  for (int n = 0; n < runtimes; ++n)
    manifest["runtimes"].push_back(runtime_json(n));
  return manifest;
}

const tools::SigningKey& test_key() {
  static const tools::SigningKey key = [] {
    std::ifstream file(KIVO_TEST_MANIFEST_KEY, std::ios::binary);
    std::stringstream pem;
    pem << file.rdbuf();
    auto read = tools::read_signing_key_pem(pem.str());
    if (!read)
      ADD_FAILURE() << "no test key in " << KIVO_TEST_MANIFEST_KEY;
    return read.value_or(tools::SigningKey{});
  }();
  return key;
}

Envelope sign(std::string payload, std::string key_id) {
  return tools::sign_manifest_payload(std::move(payload), test_key(), std::move(key_id));
}

std::string signed_envelope(const Ordered& manifest) {
  return write_envelope(sign(manifest.dump()));
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << from << " in " << text.substr(0, 200);
    return text;
  }
  return text.replace(at, from.size(), to);
}

}  // namespace kivo::runtime_manifest::testing
