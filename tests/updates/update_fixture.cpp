/*
 * Shared setup for the update tests. Each UpdateTest builds an app holding the broker and update
 * state with the main invoke handler, and gives the update service a scripted TestUpdater, a POSIX
 * file system and the app's data folder. It also opens a market page in a 1000 by 700 window.
 * Tests then attach the banner below the market, register its channel with update_ready, record
 * offers straight into the update state, or run one check cycle to idle. The free helpers build
 * CDN package URLs, feed offers, and the JSON statuses and refusals that tests compare against.
 */
#include "update_fixture.hpp"

#include <kivo/build_settings.hpp>

#include "main/invoke_handler.hpp"
#include "updates/update_task.hpp"
#include "wallet/storage/wallet_storage.hpp"

namespace kivo::updates::testing {
namespace {

shell::AppSpec update_app_spec(const std::shared_ptr<wallet::Broker>& broker,
                               const std::shared_ptr<Updates>& updates) {
  shell::AppSpec spec;
  spec.states.add(broker);
  spec.states.add(updates);
  spec.invoke_handler = invoke_handler;
  return spec;
}

}  // namespace

std::string package_url(std::string_view version, std::string_view file) {
  return "https://" + std::string(build_settings::cdn_host) + "/quessel/desktop/" +
         std::string(version) + "/" + std::string(file);
}

shell::FeedOffer feed_offer(std::string_view version) {
  return {std::string(version), package_url(version), "signature"};
}

Json status(std::string_view version, std::string_view phase, Json progress,
            std::string_view message) {
  return {{"version", version}, {"phase", phase}, {"progress", progress}, {"message", message}};
}

// The error body that every command refusal in these tests is compared with.
Json refusal(std::string_view message) {
  return {{"code", -32602}, {"message", message}};
}

UpdateTest::UpdateTest() : app(update_app_spec(broker, updates)) {
  // updater keeps a raw pointer for scripting while service->updater owns the object.
  auto scripted = std::make_unique<TestUpdater>(app.clock());
  updater = scripted.get();
  service->updater = std::move(scripted);
  service->files = std::make_unique<shell::PosixFileSystem>();
  service->data_folder = app.data_folder();
  app.states().add(service);
  market =
      app.open_page("market", "https://" + std::string(build_settings::market_host) + "/market");
  app.window("market")->set_inner_size({1000, 700});
}

std::shared_ptr<TestWebView> UpdateTest::open_banner() {
  shell::WebViewSpec spec;
  spec.label = "updater";
  spec.url = shell::testing::test_url(banner_page);
  // The banner sits below the market's 700 pixels, 76 high. Running to idle lets it load before it
  // is looked up.
  EXPECT_TRUE(app.window("market")->attach_web_view(std::move(spec), {0, 700, 1000, 76}));
  app.run_until_idle();
  return app.web_view("updater");
}

ChannelProbe UpdateTest::register_banner(TestWebView& banner) {
  auto channel = banner.create_channel();
  auto answer = app.call(banner, "update_ready", {{"channel", channel.reference()}});
  EXPECT_TRUE(answer.resolved());
  return channel;
}

// Records the offer like an accepted check would, with a 300 second download limit and the
// available phase.
void UpdateTest::record_offer(std::string_view version, std::string signature) {
  auto state = updates->lock_state();
  state->pending_update =
      UpdateOffer{std::string(version), shell::testing::test_url(package_url(version)),
                  std::move(signature), std::chrono::seconds(300)};
  state->current_status = UpdateStatus{std::string(version), "available", std::nullopt, ""};
}

// Starts one update check cycle and drains the run time until it is idle.
void UpdateTest::run_cycle() {
  app.runtime().start_task(run_update_check_cycle(app));
  app.run_until_idle();
}

std::filesystem::path UpdateTest::recovery_folder() const {
  return kivo::recovery_folder(app.data_folder());
}

}  // namespace kivo::updates::testing
