/*
 * Looks up embedded files by binary search over a path-sorted table and expands a
 * brotli-compressed file into a string of its recorded size. It also gathers the script hashes for
 * a page's policy.
 */
#include "config/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace kivo::config {

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  // The search compares each entry's path and relies on the table being sorted by path; the
  // equality check then rejects the next larger path.
  const auto found = std::ranges::lower_bound(table.assets, path, {}, &Asset::path);
  return found != table.assets.end() && found->path == path ? &*found : nullptr;
}

std::optional<std::string> decompress(const Asset& asset) {
  // The output buffer is exactly the recorded size, so a decoder error or any other decoded length
  // returns nullopt.
  std::string text(asset.size, '\0');
  std::size_t decoded_size = text.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(text.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return std::nullopt;
  }
  return text;
}

std::vector<std::string_view> hashes_of_page(const AssetTable& table, std::string_view page) {
  std::vector<std::string_view> hashes(table.global_script_hashes.begin(),
                                       table.global_script_hashes.end());
  // Only the first entry for the page is used; if the page is not listed, only the global hashes
  // are returned.
  const auto own = std::ranges::find(table.page_hashes, page, &PageHashes::page);
  if (own != table.page_hashes.end()) {
    hashes.insert(hashes.end(), own->hashes.begin(), own->hashes.end());
  }
  return hashes;
}

}  // namespace kivo::config
