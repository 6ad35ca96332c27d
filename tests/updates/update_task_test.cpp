// The update task: its timing on the virtual clock, the offer rule, what a cycle records, and the
// banner it creates.
#include <gtest/gtest.h>

#include <kivo/build_settings.hpp>

#include "update_fixture.hpp"
#include "updates/offer_rule.hpp"
#include "updates/update_task.hpp"

namespace kivo::updates::testing {
namespace {

using namespace std::chrono_literals;

class UpdateTask : public UpdateTest {
 protected:
  void start_task() {
    app.runtime().start_task(check_for_update(app));
    app.run_until_idle();
  }
};

TEST_F(UpdateTask, ChecksThirtySecondsAfterStartThenSixHoursAfterEachCycleEnds) {
  // Each check takes 10 s of the virtual clock, so the pause counts from the cycle's end.
  updater->set_check_duration(10s);
  start_task();
  // The install tree is tidied first, before any check.
  EXPECT_EQ(updater->tidy_count(), 1);
  app.advance_by(29s);
  EXPECT_EQ(updater->check_count(), 0);
  app.advance_by(1s);
  EXPECT_EQ(updater->check_count(), 1);
  EXPECT_EQ(updater->last_check_limit(), 20s);
  app.advance_by(21'600s - 1s);
  EXPECT_EQ(updater->check_count(), 1);
  app.advance_by(10s);
  EXPECT_EQ(updater->check_count(), 2);
  // A failed check ends only its cycle.
  updater->set_feed(std::unexpected(shell::UpdaterError{"offline"}));
  app.advance_by(21'610s);
  EXPECT_EQ(updater->check_count(), 3);
  app.advance_by(21'610s);
  EXPECT_EQ(updater->check_count(), 4);
}

TEST(OfferRule, AcceptsOnlyTheVersionFolderOnTheContentDeliveryHost) {
  const std::string host(build_settings::cdn_host);
  const std::pair<std::string, bool> cases[] = {
      {"https://" + host + "/quessel/desktop/1.2.3/kivo.tar", true},
      {"https://" + host + ":443/quessel/desktop/1.2.3/kivo.tar", true},
      {"HTTPS://" + host + "/quessel/desktop/1.2.3/a/b.tar", true},
      {"https://" + host + ":8443/quessel/desktop/1.2.3/kivo.tar", false},
      {"http://" + host + "/quessel/desktop/1.2.3/kivo.tar", false},
      {"https://" + host + "/quessel/desktop/1.2.3/kivo.tar?", false},
      {"https://" + host + "/quessel/desktop/1.2.3/kivo.tar?x=1", false},
      {"https://" + host + "/quessel/desktop/1.2.3/kivo.tar#", false},
      {"https://user@" + host + "/quessel/desktop/1.2.3/kivo.tar", false},
      {"https://:pass@" + host + "/quessel/desktop/1.2.3/kivo.tar", false},
      {"https://cdn.example/quessel/desktop/1.2.3/kivo.tar", false},
      {"https://" + host + "/quessel/desktop/1.2.30/kivo.tar", false},
      {"https://" + host + "/quessel/desktop/1.2.3", false},
      {"https://" + host + "/quessel/desktop/1.2.4/kivo.tar", false},
      {"https://" + host + "/quessel/desktop/1.2.3/../1.2.4/kivo.tar", false},
      {"https://" + host + "/Quessel/desktop/1.2.3/kivo.tar", false},
  };
  for (const auto& [text, accepted] : cases) {
    auto url = parse_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(is_acceptable_download_url(*url, "1.2.3", host), accepted) << text;
  }
}

TEST_F(UpdateTask, RecordsAnAcceptedOfferAndTellsTheBanner) {
  auto banner = open_banner();
  auto channel = register_banner(*banner);
  updater->set_feed(feed_offer("1.2.3"));
  run_cycle();
  {
    auto state = updates->lock_state();
    ASSERT_TRUE(state->pending_update);
    EXPECT_EQ(state->pending_update->version, "1.2.3");
    EXPECT_EQ(state->pending_update->signature, "signature");
    EXPECT_EQ(state->pending_update->download_time_limit, shell::Duration(300s));
  }
  ASSERT_EQ(channel.texts().size(), 1u);
  EXPECT_EQ(channel.texts()[0],
            R"({"version":"1.2.3","phase":"available","progress":null,"message":""})");
  EXPECT_TRUE(banner->visible());
  EXPECT_EQ(market->rect(), (shell::PhysicalRect{0, 0, 1000, 624}));
}

TEST_F(UpdateTask, DropsOffersThatFailTheRuleOrOfferNothing) {
  updater->set_feed(shell::FeedOffer{"1.2.3", package_url("1.2.4"), "s"});
  run_cycle();
  updater->set_feed(shell::FeedOffer{"1.2.3", "not a url", "s"});
  run_cycle();
  updater->set_feed(std::nullopt);
  run_cycle();
  EXPECT_FALSE(updates->lock_state()->pending_update);
  EXPECT_EQ(app.web_view("updater"), nullptr);
}

TEST_F(UpdateTask, TheSameVersionKeepsADismissalAndANewOneClearsIt) {
  auto banner = open_banner();
  auto channel = register_banner(*banner);
  updater->set_feed(feed_offer("1.2.3"));
  run_cycle();
  EXPECT_EQ(app.call(*banner, "update_dismiss").value(), nullptr);
  EXPECT_FALSE(banner->visible());

  run_cycle();
  EXPECT_TRUE(updates->lock_state()->dismissed);
  EXPECT_FALSE(banner->visible());
  EXPECT_EQ(channel.texts().size(), 1u);

  updater->set_feed(feed_offer("1.3.0"));
  run_cycle();
  EXPECT_FALSE(updates->lock_state()->dismissed);
  EXPECT_EQ(updates->lock_state()->pending_update->version, "1.3.0");
  EXPECT_EQ(channel.messages().back(), status("1.3.0", "available"));
  EXPECT_TRUE(banner->visible());
}

TEST_F(UpdateTask, NoCheckWhileAnInstallRunsAndNoRecordFromACheckUnderWay) {
  updates->lock_state()->install_running = true;
  updater->set_feed(feed_offer("1.2.3"));
  run_cycle();
  EXPECT_EQ(updater->check_count(), 0);

  // The install starts while the check runs: the offer is not recorded, the banner step runs.
  updates->lock_state()->install_running = false;
  updater->set_on_check([this] { updates->lock_state()->install_running = true; });
  run_cycle();
  EXPECT_EQ(updater->check_count(), 1);
  EXPECT_FALSE(updates->lock_state()->pending_update);
  EXPECT_NE(app.web_view("updater"), nullptr);
}

TEST_F(UpdateTask, CreatesTheBannerOnceUnderTheMarketPage) {
  updater->set_feed(feed_offer("1.2.3"));
  run_cycle();
  auto banner = app.web_view("updater");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->spec().url.href(), banner_page);
  EXPECT_TRUE(banner->spec().initialization_scripts.empty());
  EXPECT_FALSE(banner->focused());
  EXPECT_EQ(banner->rect(), (shell::PhysicalRect{0, 624, 1000, 76}));
  EXPECT_TRUE(banner->visible());
  // It stays on its page and opens nothing.
  EXPECT_FALSE(banner->load("https://" + std::string(build_settings::market_host) + "/market"));
  EXPECT_TRUE(banner->load(banner_page));
  ASSERT_TRUE(banner->spec().on_new_window);
  EXPECT_EQ(banner->request_new_window("https://example.com/"), shell::NewWindowAnswer::refuse);
  EXPECT_TRUE(app.test_opener().opened().empty());

  run_cycle();
  EXPECT_EQ(app.window("market")->web_views().size(), 2u);
}

TEST_F(UpdateTask, NoBannerWithoutAWindowOrWhenItCannotBeMade) {
  updater->set_feed(feed_offer("1.2.3"));
  app.window("market")->fail(shell::testing::WindowOperation::inner_size);
  run_cycle();
  EXPECT_EQ(app.web_view("updater"), nullptr);
  app.window("market")->fail(shell::testing::WindowOperation::inner_size, false);
  app.window("market")->fail(shell::testing::WindowOperation::attach_web_view);
  run_cycle();
  EXPECT_EQ(app.web_view("updater"), nullptr);
  EXPECT_TRUE(updates->lock_state()->pending_update);
  // A later cycle tries again.
  app.window("market")->fail(shell::testing::WindowOperation::attach_web_view, false);
  run_cycle();
  EXPECT_NE(app.web_view("updater"), nullptr);

  // The window closed, its banner with it: a new version is still recorded.
  app.destroy_window("market");
  updater->set_feed(feed_offer("1.3.0"));
  run_cycle();
  EXPECT_EQ(app.window("market"), nullptr);
  EXPECT_EQ(app.web_view("updater"), nullptr);
  ASSERT_TRUE(updates->lock_state()->pending_update);
  EXPECT_EQ(updates->lock_state()->pending_update->version, "1.3.0");
}

}  // namespace
}  // namespace kivo::updates::testing
