/*
 * Sizes a package buffer by halving `limit` down toward the bytes needed and asks for huge pages
 * on the buffer's aligned interior. Appending grows the buffer by copying it into a larger one.
 */
#include "shell/updater/package_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace kivo::shell {
namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} * 1024 * 1024;

}  // namespace

std::string package_buffer(std::size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  // Only whole huge pages inside the buffer; the advice is a hint, so its failure changes nothing.
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  // Start rounds up and end rounds down to 2 MiB: a 5 MiB buffer at 1 MiB advises 2 MiB to 6 MiB.
  const std::uintptr_t first = (start + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t end = (start + capacity) / huge_page * huge_page;
  if (end > first)
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  return buffer;
}

std::size_t package_capacity(std::size_t needed, std::size_t limit) {
  std::size_t capacity = limit;
  // With limit 64 and needed 10: 64, 32, 16, then 8 is too small, so 16. Needed 0 halves down to
  // 1; limit 0 gives 0.
  while (capacity / 2 >= needed && capacity / 2 > 0)
    capacity /= 2;
  return capacity;
}

bool append_package_piece(std::string& package, std::string_view piece, std::size_t limit) {
  // Requires `package.size() <= limit`, which this check keeps, so the subtraction cannot wrap.
  if (piece.size() > limit - package.size())
    return false;
  const std::size_t needed = package.size() + piece.size();
  if (needed > package.capacity()) {
    std::string grown = package_buffer(package_capacity(needed, limit));
    grown += package;
    package = std::move(grown);
  }
  package += piece;
  return true;
}

}  // namespace kivo::shell
