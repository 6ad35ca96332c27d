// The program's update subsystem on the in-process backend: the market window with its market
// page, the broker, Updates and an update service whose feed, downloads and installs the test
// scripts, and the command table.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/files/posix_file_system.hpp"
#include "shell/testing/test_app.hpp"
#include "shell/testing/test_updater.hpp"
#include "updates/update_service.hpp"
#include "updates/updates.hpp"
#include "wallet/broker.hpp"

namespace kivo::updates::testing {

using shell::testing::AnswerProbe;
using shell::testing::ChannelProbe;
using shell::testing::TestApp;
using shell::testing::TestUpdater;
using shell::testing::TestWebView;
using Json = nlohmann::json;

inline constexpr std::string_view banner_page = "kivo://localhost/updater.html";

// A download URL of the content-delivery host under the version's folder.
std::string package_url(std::string_view version, std::string_view file = "kivostall-desktop.tar");
shell::FeedOffer feed_offer(std::string_view version);
Json status(std::string_view version, std::string_view phase, Json progress = nullptr,
            std::string_view message = "");
Json refusal(std::string_view message);

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest();

  // The banner web view as the update task creates it, its page loaded.
  std::shared_ptr<TestWebView> open_banner();
  // The banner page registers a fresh channel with update_ready.
  ChannelProbe register_banner(TestWebView& banner);
  // An offer of this version recorded, as the update task records one.
  void record_offer(std::string_view version, std::string signature = "");
  // One cycle of the update task, run to its end: check, offer rule, record, banner.
  void run_cycle();
  std::filesystem::path recovery_folder() const;

  std::shared_ptr<wallet::Broker> broker = std::make_shared<wallet::Broker>();
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  TestApp app;
  std::shared_ptr<UpdateService> service = std::make_shared<UpdateService>();
  TestUpdater* updater = nullptr;
  std::shared_ptr<TestWebView> market;
};

}  // namespace kivo::updates::testing
