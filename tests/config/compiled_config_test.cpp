/*
 * Checks the configuration compiled from the embedded asset table: product identity and version,
 * package settings, security switches and capabilities, update service settings and the default
 * window icon. The configuration is built once during static initialisation and shared by every
 * test.
 */
#include "config/compiled_config.hpp"

#include "config/content_security_policy.hpp"

#include <string>

#include <gtest/gtest.h>

#include "kivo/build_settings.hpp"

namespace {

const kivo::config::CompiledConfig config =
    kivo::config::generated_context(kivo::config::asset_table());

TEST(CompiledConfig, IdentityAndPackage) {
  EXPECT_EQ(config.product_name, "kivo.stall");
  EXPECT_EQ(config.identifier, "com.kivostall.desktop");
  EXPECT_EQ(config.package_name, "kivostall-desktop");
  EXPECT_EQ(config.package_description, "kivo.stall desktop shell and local wallet");
  EXPECT_TRUE(config.package_authors.empty());
  EXPECT_EQ(config.app_version.major, 0u);
  EXPECT_EQ(config.app_version.minor, 1u);
  EXPECT_EQ(config.app_version.patch, 2u);
  EXPECT_TRUE(config.app_version.pre_release.empty());
  EXPECT_TRUE(config.app_version.build.empty());
  EXPECT_TRUE(config.configured_windows.empty());
  EXPECT_EQ(config.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle_icons.size(), 5u);
}

TEST(CompiledConfig, SecuritySettingsAndCapabilities) {
  EXPECT_EQ(config.content_security_policy, kivo::config::content_security_policy());
  EXPECT_TRUE(config.shell_may_extend_policy);
  EXPECT_FALSE(config.freeze_object_prototype);
  EXPECT_FALSE(config.global_shell_api);
  EXPECT_EQ(config.capabilities, (std::vector<std::string_view>{"market", "wallet", "updater"}));
}

TEST(CompiledConfig, UpdateServiceHasOneFeedTheKeyAndPassiveInstalls) {
  // The feed URL is built from the configured CDN host. The whole settings object must match
  // exactly, so any extra key fails.
  const nlohmann::json expected = {{"updater",
                                    {{"endpoints",
                                      {"https://" + std::string(kivo::build_settings::cdn_host) +
                                       "/quessel/desktop/stable/latest.json"}},
                                     {"installMode", "passive"},
                                     {"publicKey", kivo::build_settings::update_public_key}}}};
  EXPECT_EQ(config.plugin_settings, expected);
}

TEST(CompiledConfig, WindowIconIsA32PixelRgbaMarkOnATransparentBackground) {
  const auto icon = config.default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 by 32 pixels at 4 bytes each gives 4096 bytes. Alpha is the fourth byte of each pixel, at
  // index (y * 32 + x) * 4 + 3, so the corners must be transparent and the centre and a point near
  // the top edge opaque.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 1), 255);
}

}  // namespace
