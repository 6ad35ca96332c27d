// The test program's entry for tests that mount file systems of their own: the private mount
// namespace is entered before GoogleTest or any fixture starts a thread.
#include <gtest/gtest.h>

#include "private_mounts.hpp"

int main(int argc, char** argv) {
  (void)kivo::testing::enter_private_mount_namespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
