// The division of the market window between the market web view and the update banner.
#include <gtest/gtest.h>

#include "shell/testing/test_app.hpp"
#include "updates/updates.hpp"
#include "wallet/broker.hpp"
#include "window_layout/window_layout.hpp"

namespace kivo {
namespace {

using shell::PhysicalRect;
using shell::testing::TestApp;
using shell::testing::WebViewOperation;
using shell::testing::WindowOperation;
using updates::UpdateOffer;
using updates::Updates;

shell::AppSpec spec_with(const std::shared_ptr<wallet::Broker>& broker,
                         const std::shared_ptr<Updates>& updates) {
  shell::AppSpec spec;
  spec.states.add(broker);
  spec.states.add(updates);
  return spec;
}

class Layout : public ::testing::Test {
 protected:
  Layout() : app(spec_with(broker, updates)) {
    market = app.open_page("market", "https://127.0.0.10/market");
    app.window("market")->set_inner_size({1000, 700});
  }

  void add_banner() {
    shell::WebViewSpec spec;
    spec.label = "updater";
    spec.url = shell::testing::test_url("kivo://localhost/updater.html");
    ASSERT_TRUE(app.window("market")->attach_web_view(std::move(spec), {0, 700, 1000, 76}));
    app.run_until_idle();
    banner = app.web_view("updater");
  }

  void offer_update() {
    UpdateOffer offer;
    offer.version = "1.2.3";
    updates->lock_state()->pending_update = std::move(offer);
  }

  std::shared_ptr<wallet::Broker> broker = std::make_shared<wallet::Broker>();
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  TestApp app;
  std::shared_ptr<shell::testing::TestWebView> market;
  std::shared_ptr<shell::testing::TestWebView> banner;
};

TEST_F(Layout, WithoutABannerTheMarketFillsTheWindow) {
  offer_update();
  layout_market_and_banner(app);
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 1000, 700}));
}

TEST_F(Layout, AnOfferedUpdateTakesAStripAtTheBottom) {
  add_banner();
  offer_update();
  const std::pair<double, std::uint32_t> heights[] = {
      {1.0, 76}, {1.1, 83}, {1.25, 95}, {1.5, 114}, {2.0, 152}};
  for (const auto& [scale, height] : heights) {
    app.window("market")->set_scale_factor(scale);
    layout_market_and_banner(app);
    EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 1000, 700 - height})) << scale;
    EXPECT_EQ(banner->rect(), (PhysicalRect{0, static_cast<int>(700 - height), 1000, height}))
        << scale;
    EXPECT_TRUE(banner->visible());
  }
  app.window("market")->fail(WindowOperation::scale_factor);
  layout_market_and_banner(app);
  EXPECT_EQ(banner->rect(), (PhysicalRect{0, 624, 1000, 76}));
}

TEST_F(Layout, TheBannerHidesBelowTheWindowWhenNotWanted) {
  add_banner();
  // No offer, a dismissed offer, an offer under a visible popover.
  layout_market_and_banner(app);
  EXPECT_FALSE(banner->visible());
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 1000, 700}));
  EXPECT_EQ(banner->rect(), (PhysicalRect{0, 700, 1000, 76}));

  offer_update();
  updates->lock_state()->dismissed = true;
  layout_market_and_banner(app);
  EXPECT_FALSE(banner->visible());

  updates->lock_state()->dismissed = false;
  broker->lock_state()->popover_visible = true;
  layout_market_and_banner(app);
  EXPECT_FALSE(banner->visible());
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 1000, 700}));

  broker->lock_state()->popover_visible = false;
  layout_market_and_banner(app);
  EXPECT_TRUE(banner->visible());
}

TEST_F(Layout, AWindowLowerThanTheBannerLeavesTheMarketNoHeight) {
  add_banner();
  offer_update();
  app.window("market")->set_inner_size({1000, 50});
  layout_market_and_banner(app);
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 1000, 0}));
  EXPECT_EQ(banner->rect(), (PhysicalRect{0, 0, 1000, 76}));
}

TEST_F(Layout, FailuresAreSkipped) {
  add_banner();
  offer_update();
  app.window("market")->fail(WindowOperation::inner_size);
  layout_market_and_banner(app);
  EXPECT_EQ(market->rect(), (PhysicalRect{0, 0, 800, 600}));
  EXPECT_TRUE(market->calls().empty());
  app.window("market")->fail(WindowOperation::inner_size, false);

  // A market web view that cannot be placed does not keep the banner from its place.
  market->fail(WebViewOperation::place);
  banner->fail(WebViewOperation::place);
  layout_market_and_banner(app);
  EXPECT_TRUE(banner->visible());
  banner->fail(WebViewOperation::place, false);
  banner->fail(WebViewOperation::show);
  layout_market_and_banner(app);
  EXPECT_EQ(banner->rect(), (PhysicalRect{0, 624, 1000, 76}));
}

}  // namespace
}  // namespace kivo
