// Unpacking update packages and installing them into the install tree: the refusals, and that a
// failure at any step leaves `current` and the installed versions as they were.
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../storage/temporary_folder.hpp"
#include "minisign_tool.hpp"
#include "shell/updater/install_tree.hpp"
#include "shell/updater/package_unpack.hpp"
#include "tar_archive.hpp"

namespace kivo::shell {
namespace {

namespace fs = std::filesystem;
using kivo::testing::tar_of;
using kivo::testing::TarEntry;
using kivo::testing::TemporaryFolder;

const TarEntry program{"bin/kivostall-desktop", AE_IFREG, "#!/bin/sh\necho new\n"};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PackagePaths, ContainedEntriesAndLinks) {
  EXPECT_TRUE(is_contained_entry_path("bin/kivostall-desktop"));
  EXPECT_TRUE(is_contained_entry_path("./bin/x"));
  EXPECT_FALSE(is_contained_entry_path("/etc/passwd"));
  EXPECT_FALSE(is_contained_entry_path("bin/../../x"));
  EXPECT_FALSE(is_contained_entry_path(".."));
  EXPECT_FALSE(is_contained_entry_path(""));
  EXPECT_TRUE(is_contained_link_target("lib/a.so", "b.so"));
  EXPECT_TRUE(is_contained_link_target("lib/a.so", "../bin/x"));
  EXPECT_FALSE(is_contained_link_target("lib/a.so", "../../x"));
  EXPECT_FALSE(is_contained_link_target("a", ".."));
  EXPECT_FALSE(is_contained_link_target("a", "/usr/lib/x"));
  EXPECT_TRUE(is_contained_link_target("a/b/c", "../../d/../e"));
}

TEST(UnpackPackage, WritesFilesFoldersAndInsideLinksWithoutSetIdBits) {
  TemporaryFolder folder;
  auto unpacked = unpack_package(tar_of({{".", AE_IFDIR},
                                         {"bin", AE_IFDIR},
                                         program,
                                         {"share/readme", AE_IFREG, "hi", 04777},
                                         {"share/link", AE_IFLNK, "readme"}}),
                                 folder.path());
  ASSERT_TRUE(unpacked) << unpacked.error().detail;
  EXPECT_EQ(kivo::testing::read_file(folder.path() / "share/link"), "hi");
  EXPECT_EQ(fs::status(folder.path() / "share/readme").permissions(), fs::perms(0755));
}

TEST(UnpackPackage, RefusesEntriesThatLeaveTheFolderOrAreSpecial) {
  const std::pair<std::string, std::vector<TarEntry>> refused[] = {
      {"absolute path", {program, {"/tmp/kivo-escape", AE_IFREG, "x"}}},
      {"dot-dot", {program, {"bin/../../kivo-escape", AE_IFREG, "x"}}},
      {"leading dot-dot", {{"../kivo-escape", AE_IFREG, "x"}}},
      {"link leaving the folder", {{"out", AE_IFLNK, "../.."}}},
      {"absolute link", {{"out", AE_IFLNK, "/etc"}}},
      {"hard link", {program, {"bin/copy", AE_IFREG, "bin/kivostall-desktop", 0755, true}}},
      {"fifo", {{"pipe", AE_IFIFO}}},
      {"character device", {{"tty", AE_IFCHR}}},
      {"block device", {{"disk", AE_IFBLK}}},
  };
  for (const auto& [name, entries] : refused) {
    TemporaryFolder folder;
    auto unpacked = unpack_package(tar_of(entries), folder.path());
    ASSERT_FALSE(unpacked) << name;
    EXPECT_EQ(unpacked.error().failure, UnpackFailure::refused_entry) << name;
  }
  EXPECT_FALSE(fs::exists("/tmp/kivo-escape"));
}

TEST(UnpackPackage, NeverWritesThroughALinkAnEarlierEntryMade) {
  TemporaryFolder folder;
  // "lib" points inside, so it is allowed; writing through it is not.
  auto unpacked = unpack_package(
      tar_of({{"bin", AE_IFDIR}, {"lib", AE_IFLNK, "bin"}, {"lib/x", AE_IFREG, "x"}}),
      folder.path());
  EXPECT_FALSE(unpacked);
  EXPECT_FALSE(fs::exists(folder.path() / "bin/x"));
}

TEST(UnpackPackage, RefusesWhatIsNoArchive) {
  TemporaryFolder folder;
  EXPECT_EQ(unpack_package("not a tar archive at all", folder.path()).error().failure,
            UnpackFailure::unreadable);
  std::string damaged = tar_of({program});
  damaged.resize(600);
  EXPECT_FALSE(unpack_package(damaged, folder.path()));
}

class InstallTree : public ::testing::Test {
 protected:
  InstallTree() {
    fs::create_directories(root() / "0.1.2/bin");
    kivo::testing::write_file(root() / "0.1.2/bin/kivostall-desktop", "old");
    fs::create_directory_symlink("0.1.2", root() / "current");
  }
  fs::path root() const { return folder.path() / "kivostall-desktop"; }
  std::string current() const { return fs::read_symlink(root() / "current").string(); }
  void expect_untouched() {
    EXPECT_EQ(current(), "0.1.2");
    EXPECT_EQ(kivo::testing::read_file(root() / "0.1.2/bin/kivostall-desktop"), "old");
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"0.1.2", "current"}));
  }

  TemporaryFolder folder;
};

TEST_F(InstallTree, InstallsBesideTheRunningVersionAndSwitchesCurrent) {
  auto program_path = install_version(root(), "0.2.0", tar_of({program}));
  ASSERT_TRUE(program_path) << program_path.error().detail;
  EXPECT_EQ(*program_path, root() / "current/bin/kivostall-desktop");
  EXPECT_EQ(current(), "0.2.0");
  EXPECT_EQ(kivo::testing::read_file(*program_path), program.content);
  EXPECT_EQ(kivo::testing::read_file(root() / "0.1.2/bin/kivostall-desktop"), "old");
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"0.1.2", "0.2.0", "current"}));
}

TEST_F(InstallTree, AFailureAtAnyStepLeavesCurrentAndTheRunningVersion) {
  const std::pair<std::string, std::string> failures[] = {
      {"dot-dot entry", tar_of({program, {"../escape", AE_IFREG, "x"}})},
      {"no program", tar_of({{"bin/other", AE_IFREG, "x"}})},
      {"program not executable", tar_of({{"bin/kivostall-desktop", AE_IFREG, "x", 0644}})},
      {"program is a link",
       tar_of({{"bin/real", AE_IFREG, "x"}, {"bin/kivostall-desktop", AE_IFLNK, "real"}})},
      {"not an archive", "garbage"},
  };
  for (const auto& [name, package] : failures) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(install_version(root(), "0.2.0", package));
    expect_untouched();
  }
  EXPECT_FALSE(install_version(root(), "../0.2.0", tar_of({program})));
  EXPECT_FALSE(install_version(root(), "current", tar_of({program})));
  EXPECT_FALSE(install_version(root(), "0.1.2", tar_of({program})));
  expect_untouched();
}

TEST_F(InstallTree, AFolderLeftByAnEarlierAttemptIsReplaced) {
  fs::create_directories(root() / "0.2.0/bin");
  kivo::testing::write_file(root() / "0.2.0/bin/stale", "stale");
  ASSERT_TRUE(install_version(root(), "0.2.0", tar_of({program})));
  EXPECT_FALSE(fs::exists(root() / "0.2.0/bin/stale"));
  EXPECT_EQ(current(), "0.2.0");
}

TEST_F(InstallTree, CurrentThatIsNoLinkIsNotReplaced) {
  fs::remove(root() / "current");
  fs::create_directories(root() / "current/keep");
  EXPECT_FALSE(install_version(root(), "0.2.0", tar_of({program})));
  EXPECT_TRUE(fs::exists(root() / "current/keep"));
  EXPECT_FALSE(fs::exists(root() / "0.2.0"));
}

}  // namespace
}  // namespace kivo::shell
