// One download and verification of an update package as "Update & restart" makes it: the Linux
// update service's GET over HTTPS, the body read chunk by chunk into memory with its progress, and
// the Minisign check. bench/measurements/update_download.mjs times it against curl + minisign -V.
//   update_download_bench <package URL> <signature file, Base64> <public-key file, Base64> <CA
//   file>
// Exits with 0 when the package arrived and verified.
#include <chrono>
#include <cstdio>

#include "shell/http/tls_provider.hpp"
#include "shell/updater/linux_updater.hpp"
#include "updates/package_download.hpp"
#include "updates/updates.hpp"
#include "url/url.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <package URL> <signature> <public key> <CA file>\n", argv[0]);
    return 2;
  }
  auto url = kivo::parse_url(argv[1]);
  if (!url || !kivo::shell::install_tls_provider())
    return 2;
  kivo::shell::UpdaterSettings settings;
  settings.public_key = argv[3];
  settings.user_agent = "kivostall-desktop-bench";
  settings.ca_file = argv[4];
  auto updater = kivo::shell::make_linux_updater(std::move(settings));

  kivo::updates::Updates updates;
  // The package is signed as this version (bench/measurements/update_download.mjs).
  const kivo::updates::UpdateOffer offer{"0.0.1", *url, argv[2], std::chrono::seconds(300)};
  return kivo::updates::download_verified_package(updates, *updater, offer, {}) ? 0 : 1;
}
