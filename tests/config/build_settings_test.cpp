/*
 * Checks only the lengths of the two embedded public keys: 152 unpadded characters for the update
 * key and 44 for the manifest key.
 */
#include "kivo/build_settings.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BuildSettings, UpdateKeyIsTheBase64OfAMinisignKeyFileWithoutPadding) {
  EXPECT_EQ(kivo::build_settings::update_public_key.size(), 152u);
  EXPECT_NE(kivo::build_settings::update_public_key.back(), '=');
}

TEST(BuildSettings, ManifestKeyIsThePaddedBase64OfThirtyTwoBytes) {
  EXPECT_EQ(kivo::build_settings::manifest_public_key.size(), 44u);
}

}  // namespace
