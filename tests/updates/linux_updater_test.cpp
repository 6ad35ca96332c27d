// The Linux update service over HTTPS, against a loopback server: the feed read, the newer
// version found, the package downloaded with progress, verified and installed into an install
// tree of the test's own with `current` switched; every way the server can fail a feed or a
// package, with nothing installed; and hostile packages, signed or replayed, on a small tmpfs of
// the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "../storage/temporary_folder.hpp"
#include "https_server.hpp"
#include "minisign_tool.hpp"
#include "private_mounts.hpp"
#include "shell/updater/linux_updater.hpp"
#include "tar_archive.hpp"
#include "update_fixture.hpp"
#include "updates/package_download.hpp"

namespace kivo::updates::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kivo::testing::HttpsServer;
using kivo::testing::MinisignKeyPair;

// The last status expected for failures of download or signature checks; not_installed is expected
// for packages refused after they verified.
constexpr std::string_view download_failed =
    "Download could not be verified. Check your connection and retry.";
constexpr std::string_view not_installed = "Could not install. Check app permissions and retry.";
// The script installed as version 0.2.0's program, compared byte for byte after install.
constexpr std::string_view new_program = "#!/bin/sh\necho 0.2.0\n";

// Version 0.2.0's folder: the program and enough other bytes to arrive in many chunks.
std::string package_of_new_version() {
  // Three MiB of a varying pattern: byte i is (i * 7919) mod 251, so byte 1 is 138. The size makes
  // the download report several percents.
  std::string payload(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>((i * 7919) % 251);
  return kivo::testing::tar_of({{"bin/kivostall-desktop", AE_IFREG, std::string(new_program)},
                                {"share/payload", AE_IFREG, payload, 0644}});
}

// Builds a feed as the server serves it: the version and one entry for this platform with the URL
// and signature. When notes is above zero, a notes string of that many n characters pads the feed
// to an exact size.
std::string feed_of(std::string_view version, const std::string& url, const std::string& signature,
                    std::size_t notes = 0) {
  Json feed = {{"version", version},
               {"platforms", {{shell::feed_platform(), {{"url", url}, {"signature", signature}}}}}};
  if (notes > 0)
    feed["notes"] = std::string(notes, 'n');
  return feed.dump();
}

class LinuxUpdaterOverHttps : public UpdateTest {
 protected:
  // The server, key, package and signature are made once and shared by every test in the suite.
  // They are raw pointers, deleted by TearDownTestSuite in reverse order.
  static void SetUpTestSuite() {
    // A proxy set for the developer's own use must not sit between the updater and loopback.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    server = new HttpsServer();
    key = new MinisignKeyPair();
    package = new std::string(package_of_new_version());
    // The package is signed with a trusted comment naming 0.2.0 and the tar's file name. The
    // hostile cases below show the updater refusing packages whose signed version is not newer.
    const std::string signature_file = key->sign(
        *package, false, kivo::testing::release_comment("0.2.0", "kivostall-desktop-0.2.0.tar"));
    // The release form of the trusted comment is still what minisign itself verifies.
    EXPECT_TRUE(kivo::testing::minisign_accepts(*package, signature_file, key->public_key_file()));
    // Offers carry the whole signature file in base64.
    signature = new std::string(kivo::testing::base64(signature_file));
    server->serve_file("kivostall-desktop-0.2.0.tar", *package);
    // One bit is flipped in the middle byte, so the length stays the same but the signature no
    // longer matches. The download therefore completes before verification fails.
    std::string tampered = *package;
    tampered[tampered.size() / 2] ^= 1;
    server->serve_file("tampered.tar", tampered);
  }
  static void TearDownTestSuite() {
    delete signature;
    delete package;
    delete key;
    delete server;
  }

  // Each test starts with 0.1.2 installed and the real Linux updater in place of the scripted one.
  // updater is cleared because it points at the scripted updater being replaced.
  LinuxUpdaterOverHttps() {
    lay_out_running_version();
    updater = nullptr;
    service->updater = linux_updater("/files/feed.json");
    banner = open_banner();
  }

  fs::path root() const { return install_folder.path() / "kivostall-desktop"; }
  // The running install as the updater finds it: a 0.1.2 folder whose program reads "old", and
  // current as a relative link to it. Switching versions is therefore only a change of link
  // target.
  void lay_out_running_version() const {
    fs::create_directories(root() / "0.1.2/bin");
    kivo::testing::write_file(root() / "0.1.2/bin/kivostall-desktop", "old");
    fs::create_directory_symlink("0.1.2", root() / "current");
  }

  // Each updater reads the given feed path from the loopback server and checks signatures against
  // the test key. It takes 0.1.2 as running, installs under root(), and trusts the server's
  // certificate through ca_file.
  std::unique_ptr<shell::Updater> linux_updater(std::string_view feed_path) const {
    shell::UpdaterSettings settings;
    settings.feed_url = server->url(feed_path);
    settings.public_key = kivo::testing::base64(key->public_key_text());
    settings.running_version = shell::parse_semantic_version("0.1.2").value();
    settings.install_root = root();
    settings.user_agent = "kivostall-desktop/0.1.2";
    settings.ca_file = server->certificate();
    return shell::make_linux_updater(std::move(settings));
  }

  // The offer recorded as the update task records an accepted one.
  void record(const shell::FeedOffer& offer, shell::Duration download_limit = 300s) {
    // Both fields are written through one lock_state guard, so the offer and its available status
    // change together.
    auto state = updates->lock_state();
    state->pending_update = UpdateOffer{offer.version, shell::testing::test_url(offer.download_url),
                                        offer.signature, download_limit};
    state->current_status = UpdateStatus{offer.version, "available", std::nullopt, ""};
  }

  // "Update & restart" on the banner, its statuses on a fresh channel. The download runs in real
  // time, so the run time is driven until the command has answered.
  ChannelProbe install() {
    // A fresh channel for each install, so the messages returned are only this run's statuses.
    ChannelProbe channel = register_banner(*banner);
    auto answer = app.invoke(*banner, "update_install");
    // The command answers null whether the install succeeded or failed, since the outcome comes as
    // statuses. The deadline keeps a hang from blocking the suite.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // run_until_idle drains the app's tasks, and the short sleep lets the real download progress
    // between drains.
    while (!answer.answered() && std::chrono::steady_clock::now() < deadline) {
      app.run_until_idle();
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(answer.value(), nullptr);
    return channel;
  }

  // Nothing installed means four things: current still names 0.1.2, and root holds only 0.1.2 and
  // current. Also, no restart was asked for, and both install flags are clear.
  void expect_nothing_installed() {
    EXPECT_EQ(fs::read_symlink(root() / "current"), "0.1.2");
    EXPECT_EQ(kivo::testing::names_in(root()), (std::set<std::string>{"0.1.2", "current"}));
    EXPECT_FALSE(app.restarted_with());
    EXPECT_FALSE(updates->lock_state()->install_running);
    EXPECT_FALSE(broker->lock_state()->update_installing);
  }

  static inline HttpsServer* server = nullptr;
  static inline MinisignKeyPair* key = nullptr;
  static inline std::string* package = nullptr;
  static inline std::string* signature = nullptr;
  kivo::testing::TemporaryFolder install_folder;
  std::shared_ptr<TestWebView> banner;
};

TEST_F(LinuxUpdaterOverHttps, FromTheFeedToTheNewVersionAsCurrent) {
  const std::string url = server->url("/files/kivostall-desktop-0.2.0.tar");
  server->serve_file("feed.json", feed_of("0.2.0", url, *signature));
  // The result says first whether the feed could be read, then whether it offered anything, hence
  // the two assertions.
  auto offer = service->updater->check(20s, {});
  ASSERT_TRUE(offer) << offer.error().detail;
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "0.2.0");
  EXPECT_EQ((*offer)->download_url, url);
  record(**offer);

  const std::vector<Json> statuses = install().messages();
  // The statuses are: downloading first, then percents, waiting and installing. The percent check
  // below needs more than two percents, so six statuses at least.
  ASSERT_GE(statuses.size(), 5u);
  EXPECT_EQ(statuses.front(), status("0.2.0", "downloading"));
  // The percent rises with the chunks, each value reported once, up to 100.
  std::vector<int> percents;
  // Indices 1 to size minus 3 are the percent statuses. With six statuses they are 1, 2 and 3,
  // then 4 is waiting and 5 is installing.
  for (std::size_t i = 1; i + 2 < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i]["phase"], "downloading");
    percents.push_back(statuses[i]["progress"].get<int>());
  }
  // Sorted by less_equal with no equal neighbours means strictly rising, such as 33, 66, 100 but
  // never 33, 33.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end(), std::less_equal<>{}) &&
              std::adjacent_find(percents.begin(), percents.end()) == percents.end());
  EXPECT_GT(percents.size(), 2u);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(statuses[statuses.size() - 2],
            status("0.2.0", "waiting", nullptr, "Finish your wallet request to restart."));
  EXPECT_EQ(statuses.back(), status("0.2.0", "installing"));

  // The restart goes through the current link, so it starts whichever version current names.
  EXPECT_EQ(app.restarted_with(), root() / "current/bin/kivostall-desktop");
  EXPECT_EQ(fs::read_symlink(root() / "current"), "0.2.0");
  EXPECT_EQ(kivo::testing::read_file(root() / "current/bin/kivostall-desktop"), new_program);
  // The old version stays untouched beside the new one.
  EXPECT_EQ(kivo::testing::read_file(root() / "0.1.2/bin/kivostall-desktop"), "old");
  EXPECT_EQ(kivo::testing::names_in(root()), (std::set<std::string>{"0.1.2", "0.2.0", "current"}));
}

TEST_F(LinuxUpdaterOverHttps, ANewVersionThatCannotStartLeavesTheRunningOneCurrent) {
  record({"0.2.0", server->url("/files/kivostall-desktop-0.2.0.tar"), *signature});
  // Restart fails: the error status is sent, current names 0.1.2 and the install flag is clear.
  app.fail(shell::testing::AppOperation::restart);
  const std::vector<Json> statuses = install().messages();
  EXPECT_EQ(statuses.back(), status("0.2.0", "error", nullptr,
                                    "Could not install. Check app permissions and retry."));
  EXPECT_EQ(fs::read_symlink(root() / "current"), "0.1.2");
  EXPECT_FALSE(updates->lock_state()->install_running);
  // The next start tidies the version that could not start away.
  service->updater->tidy();
  expect_nothing_installed();
}

TEST_F(LinuxUpdaterOverHttps, FeedsThatOfferNothingOrCannotBeRead) {
  const std::string url = server->url("/files/kivostall-desktop-0.2.0.tar");
  // A feed with one note character, minus that character, gives the size of the padded feed before
  // its notes, so a feed with n notes is bare plus n bytes. For example, bare 300 and a cap of
  // 65536 give 65236 notes and exactly 65536 bytes.
  const std::size_t bare = feed_of("0.2.0", url, *signature, 1).size() - 1;
  server->serve_file("running.json", feed_of("0.1.2", url, *signature));
  server->serve_file("at-cap.json",
                     feed_of("0.2.0", url, *signature, shell::max_feed_bytes - bare));
  server->serve_file("over-cap.json",
                     feed_of("0.2.0", url, *signature, shell::max_feed_bytes - bare + 1));

  // The running version offered is read fine but offers nothing, while a feed of exactly the cap
  // is still read.
  auto running = linux_updater("/files/running.json")->check(20s, {});
  ASSERT_TRUE(running) << running.error().detail;
  EXPECT_FALSE(*running);
  auto at_cap = linux_updater("/files/at-cap.json")->check(20s, {});
  ASSERT_TRUE(at_cap) << at_cap.error().detail;
  EXPECT_TRUE(*at_cap);

  const std::pair<const char*, std::string_view> unreadable[] = {
      {"over its 64 KiB cap", "/files/over-cap.json"},
      {"a redirect, not followed", "/redirect"},
      {"a server that stalls", "/stall"},
      {"status 404", "/missing"},
  };
  for (const auto& [name, path] : unreadable) {
    SCOPED_TRACE(name);
    // Each case is an error, not an empty offer, and the 2 s limit bounds the stalling case.
    EXPECT_FALSE(linux_updater(path)->check(2s, {}));
  }
}

// For each failing download the last status is the download failure, and nothing is installed.
TEST_F(LinuxUpdaterOverHttps, PackagesThatFailInstallNothing) {
  const struct {
    const char* name;
    std::string path;
    std::chrono::seconds limit;
    bool progress;  // percents were reported before the failure
  } failures[] = {
      {"tampered package", "/files/tampered.tar", 60s, true},
      {"over its cap by declared length", "/stall?length=" + std::to_string(max_package_bytes + 1),
       60s, false},
      {"a redirect, not followed", "/redirect", 60s, false},
      {"a server that stalls", "/stall", 2s, false},
      {"status 404", "/files/absent.tar", 60s, false},
  };
  // The cases run in one fixture, and record replaces the offer each time.
  // expect_nothing_installed after each one shows the tree is left as the next case needs it.
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    record({"0.2.0", server->url(failure.path), *signature}, failure.limit);
    const std::vector<Json> statuses = install().messages();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), status("0.2.0", "error", nullptr, download_failed));
    // Any status between the first downloading and the final error is a percent, expected only for
    // the tampered package, which downloads in full.
    EXPECT_EQ(statuses.size() > 2, failure.progress);
    expect_nothing_installed();
  }
}

TEST_F(LinuxUpdaterOverHttps, HostilePackagesAreRefusedAndTheGenuineOneInstallsAfterThem) {
  // Skipped unless main entered a private mount namespace, which the tmpfs mount needs.
  if (!kivo::testing::private_mounts_available())
    GTEST_SKIP() << "no private mount namespace for a tmpfs of the test's own";
  // 96 MiB: room for the genuine version beside the 64 MiB an install leaves free, and far too
  // little for what the bomb would unpack to.
  kivo::testing::PrivateTmpfs disk(install_folder.path(), std::uint64_t{96} << 20);
  lay_out_running_version();
  // Where the chain of links would lead the restart: beside the tree, on the same disk.
  fs::create_directories(install_folder.path() / "planted/bin");
  kivo::testing::write_file(install_folder.path() / "planted/bin/kivostall-desktop", "planted");

  using kivo::testing::release_comment;
  using kivo::testing::tar_of;
  using kivo::testing::TarEntry;
  // Every hostile package is signed with the genuine key, so its signature verifies. Refusal must
  // come from the signed version or from the contents: replays and an unsigned version fail as
  // downloads, bad trees fail as installs.
  const std::string program_of_0_1_2 =
      tar_of({{"bin/kivostall-desktop", AE_IFREG, "#!/bin/sh\necho 0.1.2\n"}});
  // 100,000 directory entries all named e, then a program: a tiny tree but a large entry count.
  std::vector<TarEntry> flood(100'000, TarEntry{"e", AE_IFDIR});
  flood.emplace_back("bin/kivostall-desktop", AE_IFREG, "#!/bin/sh\n");
  const struct {
    const char* name;
    std::string package;
    std::string trusted_comment;  // what the signature says
    std::string_view failure;
  } hostile[] = {
      {"an older version replayed", tar_of({{"bin/kivostall-desktop", AE_IFREG, "0.1.1"}}),
       release_comment("0.1.1", "hostile.tar"), download_failed},
      {"the running version replayed", program_of_0_1_2, release_comment("0.1.2", "hostile.tar"),
       download_failed},
      {"no version signed", package_of_new_version(), "timestamp:0\tfile:hostile.tar",
       download_failed},
      {"a chain of links out of the tree",
       tar_of({{"d1/d2/d3", AE_IFDIR},
               {"d1/d2/d3/z", AE_IFLNK, "../../.."},
               {"bin", AE_IFLNK, "d1/d2/d3/z/../../planted/bin"}}),
       release_comment("0.2.0", "hostile.tar"), not_installed},
      {"a linked bin",
       tar_of({{"real/kivostall-desktop", AE_IFREG, "#!/bin/sh\n"}, {"bin", AE_IFLNK, "real"}}),
       release_comment("0.2.0", "hostile.tar"), not_installed},
      {"a decompression bomb: 1 GiB of zeros",
       kivo::testing::gzip_tar_of_zeros("bin/kivostall-desktop", std::uint64_t{1} << 30),
       release_comment("0.2.0", "hostile.tar"), not_installed},
      {"an entry flood", tar_of(flood, true), release_comment("0.2.0", "hostile.tar"),
       not_installed},
  };
  for (const auto& offered : hostile) {
    SCOPED_TRACE(offered.name);
    server->serve_file("hostile.tar", offered.package);
    // Each package gets its own signature, carrying the trusted comment the case gives.
    record({"0.2.0", server->url("/files/hostile.tar"),
            kivo::testing::base64(key->sign(offered.package, false, offered.trusted_comment))});
    EXPECT_EQ(install().messages().back(), status("0.2.0", "error", nullptr, offered.failure));
    expect_nothing_installed();
    // Nothing appears beside the tree either; the install folder holds only the tree and planted.
    EXPECT_EQ(kivo::testing::names_in(install_folder.path()),
              (std::set<std::string>{"kivostall-desktop", "planted"}));
    EXPECT_EQ(kivo::testing::names_in(install_folder.path() / "planted/bin"),
              std::set<std::string>{"kivostall-desktop"});
  }

  // After every hostile package, the genuine one still installs on the same small disk.
  record({"0.2.0", server->url("/files/kivostall-desktop-0.2.0.tar"), *signature});
  EXPECT_EQ(install().messages().back(), status("0.2.0", "installing"));
  EXPECT_EQ(fs::read_symlink(root() / "current"), "0.2.0");
  EXPECT_EQ(kivo::testing::read_file(root() / "current/bin/kivostall-desktop"), new_program);
}

}  // namespace
}  // namespace kivo::updates::testing
