#include <stdlib.h>

#include <gtest/gtest.h>

#include "shell/credentials/secret_service_store.hpp"

namespace kivo::testing {
namespace {

using shell::CredentialError;

// A session without a reachable Secret Service: the bus address leads nowhere. This runs in a
// process of its own, before anything in it has connected to the session bus.
TEST(SecretServiceUnavailable, EveryOperationReportsTheStoreUnavailable) {
  ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-bus", 1), 0);
  shell::SecretServiceStore store;
  const shell::CredentialEntry entry{"com.kivostall.desktop", "kivostall.wallet.v1",
                                     "kivostall.wallet.v1.com.kivostall.desktop"};
  EXPECT_EQ(store.read_secret(entry).error(), CredentialError::unavailable);
  EXPECT_EQ(store.write_secret(entry, "secret").error(), CredentialError::unavailable);
  EXPECT_EQ(store.delete_secret(entry).error(), CredentialError::unavailable);
}

}  // namespace
}  // namespace kivo::testing
