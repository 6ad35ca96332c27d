// The package buffer's growth while a package without an announced length arrives: through halves
// of the limit, so that the old and the new buffer of a growth never hold more than the limit.
#include <gtest/gtest.h>

#include "shell/updater/package_buffer.hpp"

namespace kivo::shell {
namespace {

constexpr std::size_t mib = std::size_t{1024} * 1024;

TEST(PackageBuffer, RoomIsTheSmallestHalvingOfTheLimitThatHoldsThePackage) {
  const struct {
    std::size_t needed, limit, capacity;
  } cases[] = {
      {1, 1024, 1},
      {1000, 512 * mib, 1024},
      {1024, 512 * mib, 1024},
      {1025, 512 * mib, 2048},
      {256 * mib, 512 * mib, 256 * mib},
      {256 * mib + 1, 512 * mib, 512 * mib},
      {512 * mib, 512 * mib, 512 * mib},
      {500, 1000, 500},
      {501, 1000, 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(package_capacity(c.needed, c.limit), c.capacity) << c.needed << " of " << c.limit;
}

TEST(PackageBuffer, GrowsWithinTheLimitAndRefusesAPieceBeyondIt) {
  // Pieces of 300 bytes up to a limit of 1,000 bytes, then the one byte too many.
  constexpr std::size_t limit = 1000;
  std::string package;
  for (const std::string& piece : {std::string(300, 'a'), std::string(300, 'b'),
                                   std::string(300, 'c'), std::string(100, 'd')}) {
    const std::size_t size = package.size();
    const std::size_t capacity = package.capacity();
    ASSERT_TRUE(append_package_piece(package, piece, limit));
    EXPECT_LE(package.capacity(), limit);
    // A growth copies the bytes so far: the old and the new buffer hold them both for a moment.
    if (package.capacity() != capacity) {
      EXPECT_LE(2 * size, limit) << "growth at " << size << " bytes";
    }
  }
  EXPECT_EQ(package, std::string(300, 'a') + std::string(300, 'b') + std::string(300, 'c') +
                         std::string(100, 'd'));
  EXPECT_FALSE(append_package_piece(package, "e", limit));
  EXPECT_EQ(package.size(), limit);

  // A small package under the real limit stays small.
  std::string small;
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(append_package_piece(small, std::string(100, 'p'), 512 * mib));
  EXPECT_LE(small.capacity(), 2048u);
}

}  // namespace
}  // namespace kivo::shell
