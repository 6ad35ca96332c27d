// The front-end files compiled into the program: brotli-compressed, looked up by exact path, and
// served decompressed on the shell's local page origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::config {

struct Asset {
  std::string_view path;  // with its leading "/", e.g. "/wallet.html"
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // uncompressed
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const Asset> assets;  // in ascending byte order of path
  // One CSP hash source ('sha256-' and padded Base64, in single quotes) per script file, in path
  // order, computed from the uncompressed files when the program is built.
  std::span<const std::string_view> global_script_hashes;
  // The hashes of each page's own inline scripts; our pages have none.
  std::span<const PageHashes> page_hashes;
};

// The table generated from web/ at build time. "/index.html" shares the bytes of "/wallet.html".
const AssetTable& asset_table();

// The page bridge script, byte for byte the file served as "/bridge.js", for the market web view's
// initialization script; empty in a build without that file.
std::string_view bridge_script();

// Exact, case-sensitive lookup.
const Asset* find_asset(const AssetTable& table, std::string_view path);

std::optional<std::string> decompress(const Asset& asset);

// The global script hashes followed by the page's own list.
std::vector<std::string_view> hashes_of_page(const AssetTable& table, std::string_view page);

}  // namespace kivo::config
