// Unpacking update packages and installing them into the install tree: the refusals, links judged
// by where they resolve, the unpack limits, that a failure at any step leaves `current` and the
// installed versions as they were, the tidying, and what an install killed at each step leaves.
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// The package's program: a regular file at bin/kivostall-desktop, the path the install checks for
// in the unpacked tree. Its content differs from the "old" file the fixture writes.
const TarEntry program{"bin/kivostall-desktop", AE_IFREG, "#!/bin/sh\necho new\n"};
// Far above what the packages here hold, and nothing kept free.
constexpr UnpackLimits roomy{std::uint64_t{1} << 30, 1000, 0};
// The version every install and tidy here is told is running; the fixture's tree holds it as
// 0.1.2.
const SemanticVersion running_version = parse_semantic_version("0.1.2").value();

// The names are sorted so that comparisons with fixed vectors do not depend on directory order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// This check works on the text alone. A relative path that never climbs above its start passes; an
// absolute path, "..", a path climbing out through "..", or the empty path fails.
TEST(PackagePaths, ContainedEntries) {
  EXPECT_TRUE(is_contained_entry_path("bin/kivostall-desktop"));
  EXPECT_TRUE(is_contained_entry_path("./bin/x"));
  EXPECT_FALSE(is_contained_entry_path("/etc/passwd"));
  EXPECT_FALSE(is_contained_entry_path("bin/../../x"));
  EXPECT_FALSE(is_contained_entry_path(".."));
  EXPECT_FALSE(is_contained_entry_path(""));
}

// Links are judged by resolving them against the folder as it stands, other links included, not by
// their text. For example, in "through a link inside", up resolves to d1/d2, so far = up/../..
// goes d1/d2 → d1 → the folder itself, and stays inside.
TEST(UnpackPackage, JudgesLinksByWhereTheyResolve) {
  const std::pair<std::string, std::vector<TarEntry>> contained[] = {
      {"beside", {{"lib", AE_IFDIR}, {"lib/a.so", AE_IFLNK, "b.so"}}},
      {"up and over", {{"lib", AE_IFDIR}, {"lib/a.so", AE_IFLNK, "../bin/x"}}},
      {"down and back", {{"a/b", AE_IFDIR}, {"a/b/c", AE_IFLNK, "../../d/../e"}}},
      {"through a link inside",
       {{"d1/d2", AE_IFDIR}, {"up", AE_IFLNK, "d1/d2"}, {"far", AE_IFLNK, "up/../.."}}},
  };
  for (const auto& [name, entries] : contained) {
    SCOPED_TRACE(name);
    TemporaryFolder folder;
    auto unpacked = unpack_package(tar_of(entries), folder.path(), roomy);
    EXPECT_TRUE(unpacked) << unpacked.error().detail;
  }
  const std::pair<std::string, std::vector<TarEntry>> leaving[] = {
      {"up too far", {{"lib", AE_IFDIR}, {"lib/a.so", AE_IFLNK, "../../x"}}},
      {"the folder's parent", {{"a", AE_IFLNK, ".."}}},
      {"absolute", {{"a", AE_IFLNK, "/usr/lib/x"}}},
      // Each looks contained as text; through the first, the second climbs out.
      {"a chain",
       {{"d1/d2/d3", AE_IFDIR},
        {"d1/d2/d3/z", AE_IFLNK, "../../.."},
        {"bin", AE_IFLNK, "d1/d2/d3/z/../../planted/bin"}}},
      // Judged when made, "l" stayed inside; the later "y" changes where it leads.
      {"changed by a later link", {{"l", AE_IFLNK, "y/../x"}, {"y", AE_IFLNK, "."}}},
      {"a loop", {{"a", AE_IFLNK, "b"}, {"b", AE_IFLNK, "a"}}},
  };
  // ASSERT_FALSE comes first because reading error() is only valid when the unpack failed.
  for (const auto& [name, entries] : leaving) {
    SCOPED_TRACE(name);
    TemporaryFolder folder;
    auto unpacked = unpack_package(tar_of(entries), folder.path(), roomy);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().failure, UnpackFailure::refused_entry);
  }
}

// The two 3000-byte files make 6000 bytes in 2 entries, so the cases sit exactly at each limit and
// one past it.
TEST(UnpackPackage, HoldsToItsLimits) {
  const std::string files =
      tar_of({{"a", AE_IFREG, std::string(3000, 'a')}, {"b", AE_IFREG, std::string(3000, 'b')}});
  // Fields of UnpackLimits as the cases use them: the most bytes, the most entries, and the bytes
  // of disk space to keep free.
  const struct {
    const char* name;
    std::string package;
    UnpackLimits limits;
    bool unpacks;
  } cases[] = {
      {"bytes exactly at the limit", files, {6000, 10, 0}, true},
      {"one byte over", files, {5999, 10, 0}, false},
      {"entries exactly at the limit", files, {6000, 2, 0}, true},
      {"one entry over", files, {6000, 1, 0}, false},
      {"a bomb: 64 MiB of zeros in a few kilobytes",
       kivo::testing::gzip_tar_of_zeros("z", 64 << 20),
       {1 << 20, 10, 0},
       false},
      {"an entry flood",
       tar_of(std::vector<TarEntry>(2000, TarEntry{"e", AE_IFDIR})),
       {1 << 20, 1000, 0},
       false},
      {"the disk's free space kept", files, {6000, 10, ~std::uint64_t{0}}, false},
      // The folders an entry's path implies are made too, and count.
      {"implied folders at the limit", tar_of({{"d/e/f", AE_IFREG, "x"}}), {6000, 3, 0}, true},
      {"implied folders over", tar_of({{"d/e/f", AE_IFREG, "x"}}), {6000, 2, 0}, false},
  };
  // Each case unpacks into a fresh folder, so nothing carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    auto unpacked = unpack_package(c.package, folder.path(), c.limits);
    EXPECT_EQ(unpacked.has_value(), c.unpacks);
    if (!c.unpacks) {
      EXPECT_EQ(unpacked.error().failure, UnpackFailure::over_limit);
      // Refused on the header: no byte of the refused file was written.
      EXPECT_FALSE(fs::exists(folder.path() / "z"));
    }
  }
}

// The share folder is created only by the paths below it. The 04777 mode comes out as 0755: the
// set-user-id bit and group and other write are gone.
TEST(UnpackPackage, WritesFilesFoldersAndInsideLinksWithoutSetIdBits) {
  TemporaryFolder folder;
  auto unpacked = unpack_package(tar_of({{".", AE_IFDIR},
                                         {"bin", AE_IFDIR},
                                         program,
                                         {"share/readme", AE_IFREG, "hi", 04777},
                                         {"share/link", AE_IFLNK, "readme"}}),
                                 folder.path(), roomy);
  ASSERT_TRUE(unpacked) << unpacked.error().detail;
  // Reading through share/link gives readme's content, so the inside link was written and
  // resolves.
  EXPECT_EQ(kivo::testing::read_file(folder.path() / "share/link"), "hi");
  EXPECT_EQ(fs::status(folder.path() / "share/readme").permissions(), fs::perms(0755));
}

// Refused here: paths that leave the folder, the case named hard link, FIFOs and device nodes. Any
// one refused entry fails the whole unpack.
TEST(UnpackPackage, RefusesEntriesThatLeaveTheFolderOrAreSpecial) {
  const std::pair<std::string, std::vector<TarEntry>> refused[] = {
      {"absolute path", {program, {"/tmp/kivo-escape", AE_IFREG, "x"}}},
      {"dot-dot", {program, {"bin/../../kivo-escape", AE_IFREG, "x"}}},
      {"leading dot-dot", {{"../kivo-escape", AE_IFREG, "x"}}},
      {"hard link", {program, {"bin/copy", AE_IFREG, "bin/kivostall-desktop", 0755, true}}},
      {"fifo", {{"pipe", AE_IFIFO}}},
      {"character device", {{"tty", AE_IFCHR}}},
      {"block device", {{"disk", AE_IFBLK}}},
  };
  for (const auto& [name, entries] : refused) {
    TemporaryFolder folder;
    auto unpacked = unpack_package(tar_of(entries), folder.path(), roomy);
    ASSERT_FALSE(unpacked) << name;
    EXPECT_EQ(unpacked.error().failure, UnpackFailure::refused_entry) << name;
  }
  // The absolute-path entry was not written outside the folder either.
  EXPECT_FALSE(fs::exists("/tmp/kivo-escape"));
}

// lib → bin points inside and is allowed, but lib/x would be written through it. The whole unpack
// fails, and bin/x is never created.
TEST(UnpackPackage, NeverWritesThroughALinkAnEarlierEntryMade) {
  TemporaryFolder folder;
  // "lib" points inside, so it is allowed; writing through it is not.
  auto unpacked = unpack_package(
      tar_of({{"bin", AE_IFDIR}, {"lib", AE_IFLNK, "bin"}, {"lib/x", AE_IFREG, "x"}}),
      folder.path(), roomy);
  EXPECT_FALSE(unpacked);
  EXPECT_FALSE(fs::exists(folder.path() / "bin/x"));
}

TEST(UnpackPackage, RefusesWhatIsNoArchive) {
  TemporaryFolder folder;
  // Text that is not an archive fails as unreadable.
  EXPECT_EQ(unpack_package("not a tar archive at all", folder.path(), roomy).error().failure,
            UnpackFailure::unreadable);
  std::string damaged = tar_of({program});
  // 600 bytes keeps the first 512-byte tar header and cuts into the program's data. The failure
  // kind is not checked here.
  damaged.resize(600);
  EXPECT_FALSE(unpack_package(damaged, folder.path(), roomy));
}

// Fixture: a fresh temporary folder holding a tree with version folder 0.1.2, containing the old
// program, and current as a relative symlink to 0.1.2.
class InstallTree : public ::testing::Test {
 protected:
  InstallTree() {
    fs::create_directories(root() / "0.1.2/bin");
    kivo::testing::write_file(root() / "0.1.2/bin/kivostall-desktop", "old");
    fs::create_directory_symlink("0.1.2", root() / "current");
  }
  fs::path root() const { return folder.path() / "kivostall-desktop"; }
  // Reads the link's own text, not its resolved path, so it compares equal to a bare version name.
  std::string current() const { return fs::read_symlink(root() / "current").string(); }
  // Untouched means current still names 0.1.2, the old program is unchanged, and nothing else is
  // at the top of the tree, not even a temporary folder.
  void expect_untouched() {
    EXPECT_EQ(current(), "0.1.2");
    EXPECT_EQ(kivo::testing::read_file(root() / "0.1.2/bin/kivostall-desktop"), "old");
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"0.1.2", "current"}));
  }

  // Installs into the fixture's tree with the roomy limits and 0.1.2 as the running version.
  std::expected<InstalledVersion, InstallError> install(std::string_view version,
                                                        const std::string& package) {
    return install_version(root(), version, package, roomy, running_version);
  }

  TemporaryFolder folder;
};

// The returned program path goes through current, so it follows later switches. replaced_version
// is what current named before the switch.
TEST_F(InstallTree, InstallsBesideTheRunningVersionAndSwitchesCurrent) {
  auto installed = install("0.2.0", tar_of({program}));
  ASSERT_TRUE(installed) << installed.error().detail;
  EXPECT_EQ(installed->program, root() / "current/bin/kivostall-desktop");
  EXPECT_EQ(installed->replaced_version, "0.1.2");
  EXPECT_EQ(current(), "0.2.0");
  EXPECT_EQ(kivo::testing::read_file(installed->program), program.content);
  EXPECT_EQ(kivo::testing::read_file(root() / "0.1.2/bin/kivostall-desktop"), "old");
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"0.1.2", "0.2.0", "current"}));
}

// Failures come at each stage: an unpack refusal, checks on the unpacked program (missing, not
// executable, a link, or reached through a linked bin), and an unreadable archive.
TEST_F(InstallTree, AFailureAtAnyStepLeavesCurrentAndTheRunningVersion) {
  const std::pair<std::string, std::string> failures[] = {
      {"dot-dot entry", tar_of({program, {"../escape", AE_IFREG, "x"}})},
      {"no program", tar_of({{"bin/other", AE_IFREG, "x"}})},
      {"program not executable", tar_of({{"bin/kivostall-desktop", AE_IFREG, "x", 0644}})},
      {"program is a link",
       tar_of({{"bin/real", AE_IFREG, "x"}, {"bin/kivostall-desktop", AE_IFLNK, "real"}})},
      {"bin is a link, if one inside",
       tar_of({{"real/kivostall-desktop", AE_IFREG, "x"}, {"bin", AE_IFLNK, "real"}})},
      {"not an archive", "garbage"},
  };
  for (const auto& [name, package] : failures) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(install("0.2.0", package));
    expect_untouched();
  }
  // Version names that are a path, current's own name, or the running version are refused too.
  EXPECT_FALSE(install("../0.2.0", tar_of({program})));
  EXPECT_FALSE(install("current", tar_of({program})));
  EXPECT_FALSE(install("0.1.2", tar_of({program})));
  expect_untouched();
}

// A leftover 0.2.0 folder is replaced whole, not merged: its stale file is gone after the install.
TEST_F(InstallTree, AFolderLeftByAnEarlierAttemptIsReplaced) {
  fs::create_directories(root() / "0.2.0/bin");
  kivo::testing::write_file(root() / "0.2.0/bin/stale", "stale");
  ASSERT_TRUE(install("0.2.0", tar_of({program})));
  EXPECT_FALSE(fs::exists(root() / "0.2.0/bin/stale"));
  EXPECT_EQ(current(), "0.2.0");
  // And back: the version it replaced can be named again.
  ASSERT_TRUE(point_current_at(root(), "0.1.2"));
  EXPECT_EQ(current(), "0.1.2");
}

// When current is a real folder, the install fails without removing it and leaves no 0.2.0 folder.
TEST_F(InstallTree, CurrentThatIsNoLinkIsNotReplaced) {
  fs::remove(root() / "current");
  fs::create_directories(root() / "current/keep");
  EXPECT_FALSE(install("0.2.0", tar_of({program})));
  EXPECT_TRUE(fs::exists(root() / "current/keep"));
  EXPECT_FALSE(fs::exists(root() / "0.2.0"));
}

TEST_F(InstallTree, TidyingKeepsCurrentTheVersionBeforeItAndTheRunningOne) {
  for (const char* version : {"0.0.9", "0.1.0", "0.1.1", "0.1.2-rc.1", "0.3.0", "0.1.3"})
    fs::create_directories(root() / version / "bin");
  fs::create_directories(root() / ".unpack-a1b2c3/bin");
  fs::create_directories(root() / ".old-d4e5f6");
  fs::create_directory_symlink("0.3.0", root() / ".current-g7h8i9");
  fs::create_directories(root() / "notes");
  fs::create_directory_symlink("0.1.1", root() / "9.9.9");
  fs::remove(root() / "current");
  fs::create_directory_symlink("0.1.3", root() / "current");

  tidy_install_tree(root(), running_version);
  // 0.1.3 is current, 0.1.2 runs and is the newest before current, so 0.1.1 goes as well; what is
  // no version folder of the tree's own stays.
  EXPECT_EQ(names_in(root()),
            (std::vector<std::string>{"0.1.2", "0.1.3", "9.9.9", "current", "notes"}));

  // Running another version, the newest before current is kept beside it.
  fs::create_directories(root() / "0.1.1/bin");
  // Running 0.0.1, which is not in the tree: the newest version below current 0.1.3 is 0.1.2,
  // which is kept, and the recreated 0.1.1 goes again.
  tidy_install_tree(root(), parse_semantic_version("0.0.1").value());
  EXPECT_EQ(names_in(root()),
            (std::vector<std::string>{"0.1.2", "0.1.3", "9.9.9", "current", "notes"}));
}

// The install in a child process, killed at `step`: what a crash there leaves behind.
void install_killed_at(const fs::path& root, InstallStep step, const std::string& package) {
  // Forking lets SIGKILL end the install mid-step the way a crash would, while the test process
  // lives on to inspect the tree.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)install_version(root, "0.2.0", package, roomy, running_version, [step](InstallStep now) {
      if (now == step)
        ::raise(SIGKILL);
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // This confirms the kill really happened, so what is checked next is what a crash leaves.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Runs for each of the four steps. Even a kill at link_switch leaves current at 0.1.2. Then tidy
// must restore the fixture's tree, including removing the 0.2.0 copy, and a fresh install must
// succeed.
TEST_F(InstallTree, AnInstallKilledAtAnyStepIsTidiedAndTheNextOneSucceeds) {
  const std::string package = tar_of({program, {"share/payload", AE_IFREG, "payload"}});
  for (const InstallStep step :
       {InstallStep::unpack, InstallStep::flush, InstallStep::rename, InstallStep::link_switch}) {
    SCOPED_TRACE(static_cast<int>(step));
    // A copy of the version from an earlier attempt, so that one is moved aside as well.
    fs::create_directories(root() / "0.2.0/bin");
    install_killed_at(root(), step, package);
    EXPECT_EQ(current(), "0.1.2");
    EXPECT_GT(names_in(root()).size(), 2u) << "the crash left something";

    // The next start.
    tidy_install_tree(root(), running_version);
    expect_untouched();
    ASSERT_TRUE(install("0.2.0", package));
    EXPECT_EQ(current(), "0.2.0");
    EXPECT_EQ(kivo::testing::read_file(root() / "0.2.0/share/payload"), "payload");
    // Resets the tree to the fixture's state, so the next step starts from 0.1.2 with nothing
    // beside it.
    fs::remove_all(root() / "0.2.0");
    ASSERT_TRUE(point_current_at(root(), "0.1.2"));
  }
}

}  // namespace
}  // namespace kivo::shell
