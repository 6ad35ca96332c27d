// kivo-manifest-signer KEY.pem [KEY-ID] < payload.json > envelope.json
//
// Signs the manifest payload read from standard input, byte for byte as given, with the Ed25519
// private key in KEY.pem, and writes the envelope as the program caches it. The key id defaults to
// the one the program trusts.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "manifest_signer.hpp"
#include "runtime_manifest/envelope_text.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: kivo-manifest-signer KEY.pem [KEY-ID] < payload.json > envelope.json\n",
               stderr);
    return 2;
  }
  std::ifstream key_file(argv[1], std::ios::binary);
  std::stringstream pem;
  pem << key_file.rdbuf();
  const auto key = kivo::tools::read_signing_key_pem(pem.str());
  if (!key_file || !key) {
    std::fputs("kivo-manifest-signer: the key file holds no Ed25519 private key\n", stderr);
    return 1;
  }
  std::string payload{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const auto envelope = argc == 3
                            ? kivo::tools::sign_manifest_payload(std::move(payload), *key, argv[2])
                            : kivo::tools::sign_manifest_payload(std::move(payload), *key);
  std::cout << kivo::runtime_manifest::write_envelope(envelope);
  return std::cout.flush() ? 0 : 1;
}
