// The banner page's rule and handlers, its commands and the status it is sent.
#include <gtest/gtest.h>

#include "update_fixture.hpp"
#include "updates/banner_page.hpp"
#include "updates/update_status.hpp"

namespace kivo::updates::testing {
namespace {

// Each URL goes through both the URL rule and the navigation handler, and the two must agree. Only
// /updater.html on localhost is allowed, under kivo, http or https, and a query, fragment or port
// doesn't change that. A different case, a trailing slash, another page, another host or an IP
// address is refused.
TEST(BannerPage, OnlyItsOwnPageOnTheLocalOrigin) {
  const shell::LocalOrigin origin{"kivo", "localhost"};
  const std::pair<std::string_view, bool> cases[] = {
      {"kivo://localhost/updater.html", true},
      {"http://localhost:8123/updater.html?x=1#top", true},
      {"https://localhost/updater.html", true},
      {"kivo://localhost/Updater.html", false},
      {"kivo://localhost/updater.html/", false},
      {"kivo://localhost/wallet.html", false},
      {"kivo://other/updater.html", false},
      {"https://127.0.0.10/updater.html", false},
      {"ftp://localhost/updater.html", false},
      {"file:///updater.html", false},
  };
  for (const auto& [text, allowed] : cases) {
    auto url = shell::testing::test_url(text);
    EXPECT_EQ(is_update_banner_url(url, origin), allowed) << text;
    EXPECT_EQ(on_update_banner_navigation(url, origin), allowed) << text;
  }
  // A new window asked for from the banner is refused.
  EXPECT_EQ(on_update_banner_new_window(shell::testing::test_url("https://example.com/")),
            shell::NewWindowAnswer::refuse);
}

TEST(UpdateStatusText, KeepsItsKeyOrderAndEscapes) {
  // A default status serialises with empty strings and a null progress. In each case the keys come
  // as version, phase, progress, message, so whole strings can be compared.
  EXPECT_EQ(serialize_update_status({}),
            R"({"version":"","phase":"","progress":null,"message":""})");
  EXPECT_EQ(serialize_update_status({"1.2.3", "downloading", 100, ""}),
            R"({"version":"1.2.3","phase":"downloading","progress":100,"message":""})");
  // The quotes and the newline inside the message come out as JSON escapes.
  EXPECT_EQ(serialize_update_status({"1.2.3", "error", std::nullopt, "a \"quote\"\n"}),
            R"({"version":"1.2.3","phase":"error","progress":null,"message":"a \"quote\"\n"})");
}

class BannerCommands : public UpdateTest {};

TEST_F(BannerCommands, ReadyRegistersTheChannelAndAnswersTheStatus) {
  auto banner = open_banner();
  auto first = banner->create_channel();
  // The answer is the status as the channel writes it, keys in their own order.
  EXPECT_EQ(app.call(*banner, "update_ready", {{"channel", first.reference()}}).text(),
            R"({"version":"","phase":"","progress":null,"message":""})");

  // Once an offer is recorded, a newly registered channel is answered with the available phase.
  record_offer("1.2.3");
  auto second = banner->create_channel();
  EXPECT_EQ(app.call(*banner, "update_ready", {{"channel", second.reference()}}).text(),
            R"({"version":"1.2.3","phase":"available","progress":null,"message":""})");
  // A status set after two registrations reaches only the later channel; the first stays empty.
  // Answers to update_ready are not among a channel's texts, so the one text is this push.
  set_update_status(*updates, "downloading", 42, "");
  EXPECT_TRUE(first.texts().empty());
  ASSERT_EQ(second.texts().size(), 1u);
  EXPECT_EQ(second.texts()[0],
            R"({"version":"1.2.3","phase":"downloading","progress":42,"message":""})");
}

TEST_F(BannerCommands, StatusIsStoredWhenTheBannerCannotBeSentTo) {
  auto banner = open_banner();
  register_banner(*banner);
  record_offer("1.2.3");
  // Sending over the channel fails from here on, yet setting the status still stores it in the
  // update state.
  banner->fail(shell::testing::WebViewOperation::channel_send);
  set_update_status(*updates, "waiting", std::nullopt, "Finish your wallet request to restart.");
  EXPECT_EQ(updates->lock_state()->current_status.phase, "waiting");
}

// The market page is refused for all three commands, and its update_ready leaves no banner channel
// registered.
TEST_F(BannerCommands, OnlyTheBannerPageMayCallThem) {
  const Json not_banner = refusal("Only the local update banner may use this command.");
  auto channel = market->create_channel();
  EXPECT_EQ(app.call(*market, "update_ready", {{"channel", channel.reference()}}).error(),
            not_banner);
  EXPECT_EQ(app.call(*market, "update_dismiss").error(), not_banner);
  EXPECT_EQ(app.call(*market, "update_install").error(), not_banner);
  EXPECT_FALSE(updates->lock_state()->banner_channel);

  auto banner = open_banner();
  // A banner web view showing another page is refused too, as the check goes by the page's current
  // URL.
  banner->set_page_url("kivo://localhost/other.html");
  EXPECT_EQ(app.call(*banner, "update_dismiss").error(), not_banner);
  // When the current URL cannot be read, the command answers a cancellation with code 4001 instead
  // of the refusal, and dismissal is not recorded.
  banner->fail(shell::testing::WebViewOperation::current_url);
  EXPECT_EQ(app.call(*banner, "update_dismiss").error(),
            (Json{{"code", 4001}, {"message", "Wallet request cancelled."}}));
  EXPECT_FALSE(updates->lock_state()->dismissed);
}

TEST_F(BannerCommands, DismissHidesTheBannerAndFocusesTheMarket) {
  auto banner = open_banner();
  record_offer("1.2.3");
  // Dismissing answers null, hides the banner, gives the market back the whole 1000 by 700 inner
  // size the fixture sets, and focuses it.
  EXPECT_EQ(app.call(*banner, "update_dismiss").value(), nullptr);
  EXPECT_TRUE(updates->lock_state()->dismissed);
  EXPECT_FALSE(banner->visible());
  EXPECT_EQ(market->rect(), (shell::PhysicalRect{0, 0, 1000, 700}));
  EXPECT_TRUE(market->focused());
}

TEST_F(BannerCommands, DismissIsRefusedWhileAnInstallRuns) {
  auto banner = open_banner();
  record_offer("1.2.3");
  // The running install is simulated by setting the flag in the update state directly.
  updates->lock_state()->install_running = true;
  EXPECT_EQ(app.call(*banner, "update_dismiss").error(),
            refusal("An update is already in progress."));
  EXPECT_FALSE(updates->lock_state()->dismissed);
}

}  // namespace
}  // namespace kivo::updates::testing
