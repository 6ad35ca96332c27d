// update_install: its refusals, the download with progress and verification, the idle wait, the
// install and the restart, and every failure's status.
#include <gtest/gtest.h>

#include "minisign_tool.hpp"
#include "update_fixture.hpp"
#include "updates/package_download.hpp"
#include "updates/update_status.hpp"

namespace kivo::updates::testing {
namespace {

using namespace std::chrono_literals;
using shell::testing::ScriptedDownload;

constexpr std::string_view download_failed =
    "Download could not be verified. Check your connection and retry.";
constexpr std::string_view wallet_busy =
    "Finish or recover your wallet transaction, then retry the update.";
const std::string package_bytes = std::string(1000, 'p');

class UpdateInstall : public UpdateTest {
 protected:
  static void SetUpTestSuite() { key = new kivo::testing::MinisignKeyPair(); }
  static void TearDownTestSuite() { delete key; }

  UpdateInstall() {
    banner = open_banner();
    channel = register_banner(*banner);
    updater->set_public_key(kivo::testing::base64(key->public_key_text()));
    record_offer("1.2.3", signed_as(*key, kivo::testing::release_comment("1.2.3")));
    updater->set_download({200,
                           1000,
                           {package_bytes.substr(0, 300), package_bytes.substr(300, 300),
                            package_bytes.substr(600)}});
  }

  AnswerProbe install() { return app.call(*banner, "update_install"); }
  static std::string signed_as(const kivo::testing::MinisignKeyPair& signer,
                               std::string_view trusted_comment, bool legacy = false) {
    return kivo::testing::base64(signer.sign(package_bytes, legacy, trusted_comment));
  }

  std::vector<Json> statuses() { return channel.messages(); }
  Json last_status() { return channel.messages().back(); }
  bool flags_cleared() {
    return !updates->lock_state()->install_running && !broker->lock_state()->update_installing;
  }
  void expect_failure(const AnswerProbe& answer, std::string_view message) {
    EXPECT_EQ(answer.value(), nullptr);
    EXPECT_EQ(last_status(), status("1.2.3", "error", nullptr, message));
    EXPECT_TRUE(flags_cleared());
    EXPECT_TRUE(updates->lock_state()->pending_update);
    EXPECT_FALSE(app.restarted_with());
  }

  static inline kivo::testing::MinisignKeyPair* key = nullptr;
  std::shared_ptr<TestWebView> banner;
  ChannelProbe channel{nullptr};
};

TEST_F(UpdateInstall, DownloadsWithProgressVerifiesInstallsAndRestarts) {
  auto answer = install();
  EXPECT_EQ(answer.value(), nullptr);
  EXPECT_EQ(statuses(),
            (std::vector<Json>{
                status("1.2.3", "downloading"), status("1.2.3", "downloading", 30),
                status("1.2.3", "downloading", 60), status("1.2.3", "downloading", 100),
                status("1.2.3", "waiting", nullptr, "Finish your wallet request to restart."),
                status("1.2.3", "installing")}));
  EXPECT_EQ(updater->last_download_url(), package_url("1.2.3"));
  EXPECT_EQ(updater->last_download_limit(), 300s);
  ASSERT_EQ(updater->installs().size(), 1u);
  EXPECT_EQ(updater->installs()[0], (std::pair<std::string, std::string>{"1.2.3", package_bytes}));
  EXPECT_EQ(app.restarted_with(), std::filesystem::path("/installed/bin/kivostall-desktop"));
  EXPECT_TRUE(broker->lock_state()->update_installing);
  EXPECT_TRUE(updates->lock_state()->install_running);
}

TEST_F(UpdateInstall, ProgressOnlyWhenTheLengthIsKnownAndThePercentMoves) {
  updater->set_download(
      {200, std::nullopt, {package_bytes.substr(0, 500), package_bytes.substr(500)}});
  install();
  EXPECT_EQ(statuses()[0], status("1.2.3", "downloading"));
  EXPECT_EQ(statuses()[1]["phase"], "waiting");

  channel = register_banner(*banner);
  updates->lock_state()->install_running = false;
  broker->lock_state()->update_installing = false;
  // Length 0 says nothing; equal percents are sent once.
  updater->set_download({200, 0, {package_bytes}});
  install();
  EXPECT_EQ(statuses()[1]["phase"], "waiting");
  EXPECT_EQ(download_percent(1, 1000), 0);
  EXPECT_EQ(download_percent(999, 1000), 99);
  EXPECT_EQ(download_percent(5000, 1000), 100);
  EXPECT_EQ(download_percent(std::numeric_limits<std::uint64_t>::max(), 3), 100);
}

TEST_F(UpdateInstall, RefusalsBeforeTheStartChangeNothing) {
  updates->lock_state()->install_running = true;
  EXPECT_EQ(install().error(), refusal("An update is already in progress."));
  updates->lock_state()->install_running = false;
  updates->lock_state()->pending_update.reset();
  EXPECT_EQ(install().error(), refusal("No update is available."));
  EXPECT_TRUE(channel.texts().empty());
  EXPECT_EQ(updater->download_count(), 0);
}

TEST_F(UpdateInstall, EveryDownloadOrSignatureFailureEndsInTheSameError) {
  const std::pair<std::string, ScriptedDownload> failures[] = {
      {"no connection", {200, std::nullopt, {}, false, true}},
      {"status 404", {404, 1000, {package_bytes}}},
      {"status 302", {302, std::nullopt, {}}},
      {"body breaks", {200, 1000, {package_bytes.substr(0, 300)}, true}},
      {"tampered bytes", {200, 1000, {std::string(999, 'p') + "q"}}},
      {"truncated body", {200, std::nullopt, {package_bytes.substr(0, 999)}}},
  };
  for (const auto& [name, download] : failures) {
    SCOPED_TRACE(name);
    updater->set_download(download);
    expect_failure(install(), download_failed);
    EXPECT_TRUE(updater->installs().empty());
  }
  // A dismissal works again after a failure.
  EXPECT_EQ(app.call(*banner, "update_dismiss").value(), nullptr);
}

TEST_F(UpdateInstall, OnlyAPackageSignedAsTheOfferedVersionAndFileIsInstalled) {
  using kivo::testing::release_comment;
  kivo::testing::MinisignKeyPair other;
  const std::pair<const char*, std::string> refused[] = {
      {"another key", signed_as(other, release_comment("1.2.3"))},
      {"an older version", signed_as(*key, release_comment("1.2.2"))},
      {"a version the offer only begins", signed_as(*key, release_comment("1.2.30"))},
      {"another platform's file", signed_as(*key, release_comment("1.2.3", "kivostall-arm.tar"))},
      {"minisign's own comment", signed_as(*key, "timestamp:0\tfile:kivostall-desktop.tar")},
      {"two versions", signed_as(*key, "file:kivostall-desktop.tar\tversion:1.2.2\tversion:1.2.3")},
      {"the fields in one", signed_as(*key, "file:kivostall-desktop.tar version:1.2.3")},
  };
  for (const auto& [name, signature] : refused) {
    SCOPED_TRACE(name);
    record_offer("1.2.3", signature);
    expect_failure(install(), download_failed);
  }
  EXPECT_TRUE(updater->installs().empty());
  // Field order is free, other fields are ignored, and the legacy signature form binds as well.
  record_offer("1.2.3",
               signed_as(*key, "version:1.2.3\tnotes:x\tfile:kivostall-desktop.tar", true));
  EXPECT_EQ(install().value(), nullptr);
  EXPECT_EQ(updater->installs().size(), 1u);
}

// The feed answered once by a broken or hostile host: its offer of the next version names a
// package that cannot verify. The genuine feed's later offer of that same version must reach the
// next "Retry update" without a restart of the program, and leave the banner as the user left it.
class UpdateAfterAHostileOffer : public UpdateInstall {
 protected:
  UpdateAfterAHostileOffer() {
    // Nothing recorded yet: the offers come through the update task's check cycle.
    auto state = updates->lock_state();
    state->pending_update.reset();
    state->current_status = {};
  }

  void expect_genuine_package_installs_after(const shell::FeedOffer& hostile) {
    updater->set_feed(hostile);
    run_cycle();
    expect_failure(install(), download_failed);
    EXPECT_EQ(app.call(*banner, "update_dismiss").value(), nullptr);
    const std::size_t statuses_sent = channel.texts().size();

    updater->set_feed(shell::FeedOffer{"1.2.3", package_url("1.2.3"), genuine});
    run_cycle();
    EXPECT_EQ(channel.texts().size(), statuses_sent);
    EXPECT_EQ(Json::parse(serialize_update_status(updates->lock_state()->current_status)),
              status("1.2.3", "error", nullptr, download_failed));
    EXPECT_TRUE(updates->lock_state()->dismissed);
    EXPECT_FALSE(banner->visible());

    EXPECT_EQ(install().value(), nullptr);
    EXPECT_EQ(last_status(), status("1.2.3", "installing"));
    EXPECT_EQ(updater->last_download_url(), package_url("1.2.3"));
    ASSERT_EQ(updater->installs().size(), 1u);
    EXPECT_EQ(updater->installs()[0].second, package_bytes);
    EXPECT_TRUE(app.restarted_with());
  }

  const std::string genuine = signed_as(*key, kivo::testing::release_comment("1.2.3"));
};

TEST_F(UpdateAfterAHostileOffer, WhoseSignatureIsAnotherKeys) {
  kivo::testing::MinisignKeyPair other;
  expect_genuine_package_installs_after(
      {"1.2.3", package_url("1.2.3"), signed_as(other, kivo::testing::release_comment("1.2.3"))});
}

TEST_F(UpdateAfterAHostileOffer, WhoseUrlNamesAnotherPackage) {
  expect_genuine_package_installs_after({"1.2.3", package_url("1.2.3", "hostile.tar"), genuine});
}

TEST_F(UpdateInstall, WaitsForAnIdleWalletEachConditionOnItsOwn) {
  const std::function<void(bool)> conditions[] = {
      [this](bool on) { broker->lock_state()->popover_opening = on; },
      [this](bool on) { broker->lock_state()->popover_visible = on; },
      [this](bool on) {
        if (on)
          broker->lock_state()->pending_requests.emplace(
              7, wallet::PendingRequest{0, shell::make_one_shot<wallet::WalletReply>().first});
        else
          broker->lock_state()->pending_requests.clear();
      },
      [this](bool on) {
        if (on)
          broker->lock_state()->in_flight_ids.insert(7);
        else
          broker->lock_state()->in_flight_ids.clear();
      },
      [this](bool on) {
        std::filesystem::create_directories(recovery_folder());
        const auto record = recovery_folder() / "kivostall.broadcast.v1.4663.0xabc";
        if (on)
          kivo::testing::write_file(record, "{}");
        else
          std::filesystem::remove(record);
      },
  };
  for (std::size_t index = 0; index < std::size(conditions); ++index) {
    SCOPED_TRACE(index);
    conditions[index](true);
    auto answer = app.invoke(*banner, "update_install");
    app.run_until_idle();
    EXPECT_EQ(last_status()["phase"], "waiting");
    app.advance_by(179s);
    EXPECT_FALSE(answer.answered());
    EXPECT_EQ(updater->installs().size(), index);
    // Ready at the next test, at most 500 ms later.
    conditions[index](false);
    app.advance_by(500ms);
    EXPECT_EQ(answer.value(), nullptr);
    EXPECT_EQ(last_status()["phase"], "installing");
    EXPECT_TRUE(app.restarted_with());
    // Ready for the next condition.
    broker->lock_state()->update_installing = false;
    updates->lock_state()->install_running = false;
  }
}

TEST_F(UpdateInstall, GivesUpAfterThreeMinutes) {
  broker->lock_state()->popover_visible = true;
  auto answer = app.invoke(*banner, "update_install");
  app.run_until_idle();
  app.advance_by(179'500ms);
  EXPECT_FALSE(answer.answered());
  app.advance_by(500ms);
  expect_failure(answer, wallet_busy);
}

TEST_F(UpdateInstall, OnlyBroadcastRecordsKeepItWaitingAndAMissingFolderDoesNot) {
  // No recovery folder at all.
  EXPECT_FALSE(std::filesystem::exists(recovery_folder()));
  EXPECT_EQ(install().value(), nullptr);
  EXPECT_TRUE(app.restarted_with());

  broker->lock_state()->update_installing = false;
  updates->lock_state()->install_running = false;
  std::filesystem::create_directories(recovery_folder());
  for (const char* name : {".tmpkivostall.broadcast.x", "kivostall.wallet.v1",
                           "Kivostall.broadcast.x", "kivostall.broadcast"})
    kivo::testing::write_file(recovery_folder() / name, "{}");
  EXPECT_EQ(install().value(), nullptr);
  EXPECT_EQ(last_status()["phase"], "installing");

  broker->lock_state()->update_installing = false;
  updates->lock_state()->install_running = false;
  kivo::testing::write_file(recovery_folder() / "kivostall.broadcast.", "{}");
  auto answer = app.invoke(*banner, "update_install");
  app.run_until_idle();
  app.advance_by(180s);
  EXPECT_EQ(answer.value(), nullptr);
  EXPECT_EQ(last_status(), status("1.2.3", "error", nullptr, wallet_busy));
  EXPECT_TRUE(flags_cleared());
  EXPECT_EQ(updater->installs().size(), 2u);
}

TEST_F(UpdateInstall, AnUnreadableRecoveryFolderCountsAsNotIdle) {
  std::filesystem::create_directories(recovery_folder().parent_path());
  kivo::testing::write_file(recovery_folder(), "not a folder");
  auto answer = app.invoke(*banner, "update_install");
  app.run_until_idle();
  app.advance_by(180s);
  expect_failure(answer, wallet_busy);
}

TEST_F(UpdateInstall, WithoutADataFolderRecoveryCannotBeChecked) {
  service->data_folder.reset();
  expect_failure(install(), "Transaction recovery could not be checked.");
}

TEST_F(UpdateInstall, InstallerFailures) {
  updater->set_install(
      [](std::string_view) -> std::expected<std::filesystem::path, shell::InstallError> {
        return std::unexpected(shell::InstallError{"refused"});
      });
  expect_failure(install(), "Could not install. Check app permissions and retry.");
  updater->set_install(
      [](std::string_view) -> std::expected<std::filesystem::path, shell::InstallError> {
        throw std::bad_alloc();
      });
  expect_failure(install(), "Installation failed. Retry the update.");
  // A retry downloads again.
  EXPECT_EQ(updater->download_count(), 2);
}

TEST_F(UpdateInstall, ARestartThatCannotStartTheNewVersionPutsTheRunningOneBack) {
  app.fail(shell::testing::AppOperation::restart);
  expect_failure(install(), "Could not install. Check app permissions and retry.");
  EXPECT_EQ(updater->restore_count(), 1);
  // The wallet is served again.
  EXPECT_FALSE(broker->lock_state()->update_installing);
}

TEST_F(UpdateInstall, WalletRequestsAreServedWhileWaitingAndRefusedOnceInstalling) {
  broker->lock_state()->popover_visible = true;
  auto answer = app.invoke(*banner, "update_install");
  app.run_until_idle();
  EXPECT_FALSE(broker->lock_state()->update_installing);
  // A second install and a dismissal are refused while the flow waits.
  EXPECT_EQ(install().error(), refusal("An update is already in progress."));
  EXPECT_EQ(app.call(*banner, "update_dismiss").error(),
            refusal("An update is already in progress."));
  // A reloaded banner page is told the current phase.
  auto reloaded = banner->create_channel();
  EXPECT_EQ(app.call(*banner, "update_ready", {{"channel", reloaded.reference()}}).value(),
            status("1.2.3", "waiting", nullptr, "Finish your wallet request to restart."));
  broker->lock_state()->popover_visible = false;
  updater->set_install(
      [this](std::string_view) -> std::expected<std::filesystem::path, shell::InstallError> {
        EXPECT_TRUE(broker->lock_state()->update_installing);
        return std::unexpected(shell::InstallError{"refused"});
      });
  app.advance_by(500ms);
  EXPECT_EQ(answer.value(), nullptr);
  EXPECT_TRUE(flags_cleared());
}

}  // namespace
}  // namespace kivo::updates::testing
