// The signer program as the maker runs it: a payload in, an envelope the program trusts out.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "manifest_fixtures.hpp"
#include "runtime_manifest/compiled_trust.hpp"
#include "runtime_manifest/verify_runtime_envelope.hpp"

namespace kivo::runtime_manifest {
namespace {

using namespace testing;

std::string run_signer(const std::string& payload) {
  const std::string file = ::testing::TempDir() + "manifest-payload.json";
  std::ofstream(file, std::ios::binary) << payload;
  const std::string command =
      std::string(KIVO_MANIFEST_SIGNER) + " " + KIVO_TEST_MANIFEST_KEY + " < " + file;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  return output;
}

TEST(ManifestSigner, SignsAPayloadSoThatTheProgramTrustsIt) {
  const std::string payload = manifest_json(3).dump(2);  // kept byte for byte, blanks included
  const std::string envelope = run_signer(payload);
  auto verified = verify_runtime_envelope(envelope, compiled_trust(), test_now);
  ASSERT_TRUE(verified.has_value()) << envelope;
  EXPECT_EQ(verified->envelope.payload, payload);
}

}  // namespace
}  // namespace kivo::runtime_manifest
