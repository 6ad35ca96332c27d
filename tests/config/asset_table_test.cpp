/*
 * Checks the embedded asset table against the files it is built from. served_sources maps each
 * served path to its file on disk, and the tests compare that map with the table: paths in byte
 * order, each entry decompressing to its source, every file in the web folder served, and the
 * index sharing the wallet page's stored bytes. They also check exact lookup, script hashes
 * recomputed with the openssl command line, pages carrying only the global hashes, and the bridge
 * script with its market origin filled in.
 */
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/assets.hpp"
#include "kivo/build_settings.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::config::asset_table;
using kivo::config::find_asset;

const fs::path web_dir = KIVO_WEB_DIR;
const fs::path dist_dir = KIVO_DIST_DIR;

// The file each of the 13 served paths is built from. The wallet script is bundled from
// web/wallet/main.js into the built folder.
std::map<std::string, fs::path> served_sources() {
  std::map<std::string, fs::path> sources;
  for (const char* name : {"wallet.html", "wallet.css", "market-wallet.css", "cat.svg",
                           "updater.html", "updater.js", "updater.css", "metrics.js"}) {
    sources.emplace("/" + std::string(name), web_dir / name);
  }
  // The bridge is served as written with the market origin, which the source only names.
  sources.emplace("/bridge.js", fs::exists(web_dir / "bridge.js") ? dist_dir / "bridge.js"
                                                                  : web_dir / "bridge.js");
  // The index is built from the same wallet.html source, so its bytes must match the wallet
  // page's.
  sources.emplace("/index.html", web_dir / "wallet.html");
  sources.emplace("/wallet.js", fs::exists(web_dir / "wallet" / "main.js")
                                    ? dist_dir / "wallet.js"
                                    : web_dir / "wallet" / "main.js");
  sources.emplace("/Supreme.ttf", KIVO_TEXT_FONT);
  sources.emplace("/ClashDisplay.ttf", KIVO_DISPLAY_FONT);
  return sources;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pipes the binary SHA-256 digest through base64 in a shell, reads the output in 256-byte chunks
// and strips trailing newlines. A failed popen gives an empty string, which then fails the
// comparison.
std::string openssl_sha256_base64(const fs::path& file) {
  const std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
      output += buffer.data();
    }
    pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') {
    output.pop_back();
  }
  return output;
}

TEST(AssetTable, HoldsOnlyServedPathsInByteOrder) {
  const auto sources = served_sources();
  // Eight named files, the bridge, the index, the wallet script and two fonts make 13. A
  // duplicated key would leave the map smaller and fail this count.
  ASSERT_EQ(sources.size(), 13u);
  std::string previous;
  for (const auto& asset : asset_table().assets) {
    EXPECT_TRUE(sources.contains(std::string(asset.path))) << "unknown path " << asset.path;
    // Starting from the empty string, each path must compare greater than the one before, which
    // also rules out duplicate paths.
    EXPECT_LT(previous, asset.path);
    previous = asset.path;
  }
}

TEST(AssetTable, HoldsEverySourceDecompressingToItsBytes) {
  for (const auto& [path, source] : served_sources()) {
    const auto* asset = find_asset(asset_table(), path);
    const auto expected = read_file(source);
    // Every one of the 13 is served: a missing source or a missing entry is a fault of the build.
    ASSERT_TRUE(expected.has_value()) << path << ": no source at " << source;
    ASSERT_NE(asset, nullptr) << path << " is not in the table";
    EXPECT_EQ(kivo::config::decompress(*asset), expected) << path;
  }
}

TEST(AssetTable, EveryPageSourceInTheWebFolderIsAServedFile) {
  const auto sources = served_sources();
  for (const auto& entry : fs::directory_iterator(web_dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "CMakeLists.txt") {
      EXPECT_TRUE(sources.contains("/" + name)) << name << " would not be embedded";
    }
  }
}

TEST(AssetTable, IndexSharesTheStoredBytesOfTheWalletPage) {
  const auto* index = find_asset(asset_table(), "/index.html");
  const auto* wallet = find_asset(asset_table(), "/wallet.html");
  ASSERT_EQ(index != nullptr, wallet != nullptr);
  if (wallet != nullptr) {
    // Equal data pointers show that both paths share one stored buffer rather than holding two
    // copies.
    EXPECT_EQ(index->compressed.data(), wallet->compressed.data());
    EXPECT_EQ(index->size, wallet->size);
  }
}

TEST(AssetTable, LookupIsExact) {
  // Each near-miss differs from /cat.svg by letter case, a missing or extra slash, a trailing
  // space, a truncation or a prefix, and none may match.
  for (const char* path : {"cat.svg", "/CAT.svg", "/cat.svg/", "/cat.svg ", "//cat.svg", "/", "",
                           "/cat", "/dist/cat.svg"}) {
    EXPECT_EQ(find_asset(asset_table(), path), nullptr) << path;
  }
}

TEST(AssetTable, ScriptHashesAreTheDigestsOfTheBuiltScriptsInPathOrder) {
  std::vector<std::string> expected;
  for (const char* path : {"/bridge.js", "/metrics.js", "/updater.js", "/wallet.js"}) {
    if (find_asset(asset_table(), path) != nullptr) {
      // path + 1 drops the leading slash so the file is found in the built folder. A script absent
      // from the table is skipped rather than expected.
      expected.push_back("'sha256-" + openssl_sha256_base64(dist_dir / (path + 1)) + "'");
    }
  }
  const auto hashes = asset_table().global_script_hashes;
  ASSERT_EQ(hashes.size(), expected.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(hashes[i], expected[i]);
    // 53 characters is the quote and sha256- prefix, the closing quote (9 in all) and 44 base64
    // characters of a 32-byte digest.
    EXPECT_EQ(hashes[i].size(), 53u);
  }
}

TEST(AssetTable, PagesHaveNoHashesOfTheirOwn) {
  for (const char* page : {"/wallet.html", "/index.html", "/updater.html"}) {
    const auto hashes = kivo::config::hashes_of_page(asset_table(), page);
    // Each page gets exactly the global hashes in order. The second loop requires every listed
    // page to be served, end in .html and add no hashes.
    EXPECT_TRUE(std::ranges::equal(hashes, asset_table().global_script_hashes)) << page;
  }
  for (const auto& page : asset_table().page_hashes) {
    EXPECT_NE(find_asset(asset_table(), page.page), nullptr) << page.page;
    EXPECT_TRUE(page.page.ends_with(".html")) << page.page;
    EXPECT_TRUE(page.hashes.empty()) << page.page;
  }
}

TEST(AssetTable, BridgeScriptIsByteForByteTheServedFileWithTheMarketOrigin) {
  const auto* served = find_asset(asset_table(), "/bridge.js");
  ASSERT_NE(served, nullptr);
  const std::string script(kivo::config::bridge_script());
  EXPECT_EQ(kivo::config::decompress(*served), script);
  // The served file and bridge_script must both be the substituted text, with no placeholder left.
  EXPECT_EQ(script.find("__KIVO_MARKET_ORIGIN__"), std::string::npos);
  const std::string origin = "\"https://" + std::string(kivo::build_settings::market_host) + "\"";
  EXPECT_NE(script.find(origin), std::string::npos);
}

}  // namespace
