/*
 * Tests SingleInstanceGuard and its hand-over text. A first claim on an identifier returns
 * first_instance and gets, through its callback, the working folder and command line of any later
 * claim on that identifier, which returns handed_over. A lock held with nobody listening gives
 * independent_instance, a stray file at the socket path does not block a new first instance, and
 * release() frees the name. Each test builds a fresh identifier so no two tests, and no two test
 * processes, share files.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "shell/gtk/single_instance.hpp"

namespace kivo::shell::gtk {
namespace {

// The process id keeps parallel test processes apart and the counter keeps tests within one
// process apart; the counter is atomic so concurrent calls still get distinct numbers.
std::string fresh_identifier() {
  static std::atomic<int> counter{0};
  return "com.kivostall.test.guard." + std::to_string(getpid()) + "." + std::to_string(++counter);
}

// The later tests build file paths inside GLib's per-user runtime directory and expect the guard
// to find them there.
std::filesystem::path runtime_folder() {
  return g_get_user_runtime_dir();
}

TEST(SingleInstanceGuard, SecondStartHandsItsFolderAndCommandLineToTheFirst) {
  const auto identifier = fresh_identifier();
  std::vector<std::string> received_arguments;
  std::string received_folder;
  bool received = false;
  SingleInstanceGuard first;
  ASSERT_EQ(first.claim(identifier, {"/opt/kivo/first"},
                        [&](std::vector<std::string> arguments, std::string folder) {
                          received_arguments = std::move(arguments);
                          received_folder = std::move(folder);
                          received = true;
                        }),
            SingleInstanceGuard::Outcome::first_instance);

  SingleInstanceGuard second;
  EXPECT_EQ(second.claim(identifier, {"/opt/kivo/second", "--one", "two words"}, {}),
            SingleInstanceGuard::Outcome::handed_over);
  // The hand-over reaches the first guard through the default GLib main context, so the test pumps
  // it without blocking: up to 500 turns of 2 ms each, about one second, stopping as soon as the
  // callback has run.
  for (int turn = 0; turn < 500 && !received; ++turn)
    g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  ASSERT_TRUE(received);
  // Both guards run in this process, so the folder handed over is the test's own working
  // directory.
  EXPECT_EQ(received_folder, std::filesystem::current_path().string());
  EXPECT_EQ(received_arguments,
            (std::vector<std::string>{"/opt/kivo/second", "--one", "two words"}));
}

TEST(SingleInstanceGuard, HolderWithoutListenerLetsTheSecondStartOnItsOwn) {
  const auto identifier = fresh_identifier();
  const auto lock_path = runtime_folder() / (identifier + "-sim.lock");
  // The descriptor is not inherited by child processes (O_CLOEXEC) and the file is readable only
  // by this user (0600).
  const int holder = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  // LOCK_NB makes the test fail at once, rather than hang, if something already holds the lock.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  SingleInstanceGuard second;
  // The lock is held but nothing listens, so the second start cannot hand over and must run on its
  // own.
  EXPECT_EQ(second.claim(identifier, {"/opt/kivo/second"}, {}),
            SingleInstanceGuard::Outcome::independent_instance);
  ::close(holder);
}

TEST(SingleInstanceGuard, SocketLeftByADeadInstanceDoesNotStopANewFirstInstance) {
  const auto identifier = fresh_identifier();
  // The temporary stream writes and closes the file at the end of this statement, before the claim
  // looks at the path.
  std::ofstream(runtime_folder() / (identifier + "-sic.socket")) << "stale";
  SingleInstanceGuard first;
  EXPECT_EQ(first.claim(identifier, {"/opt/kivo/first"}, {}),
            SingleInstanceGuard::Outcome::first_instance);
  SingleInstanceGuard second;
  EXPECT_EQ(second.claim(identifier, {"/opt/kivo/second"}, {}),
            SingleInstanceGuard::Outcome::handed_over);
}

TEST(SingleInstanceGuard, ReleasedNameGoesToTheNextStart) {
  const auto identifier = fresh_identifier();
  SingleInstanceGuard first;
  ASSERT_EQ(first.claim(identifier, {"/opt/kivo/first"}, {}),
            SingleInstanceGuard::Outcome::first_instance);
  first.release();
  SingleInstanceGuard next;
  EXPECT_EQ(next.claim(identifier, {"/opt/kivo/next"}, {}),
            SingleInstanceGuard::Outcome::first_instance);
}

TEST(HandOverText, IsTheFolderThenEveryPartOfTheCommandLineJoinedByBars) {
  // An empty last argument still adds its bar, so the text ends in "|".
  EXPECT_EQ(hand_over_text("/home/u", {"/usr/bin/kivo", "a", ""}), "/home/u|/usr/bin/kivo|a|");
  std::vector<std::string> arguments;
  std::string folder;
  // A leading bar means an empty folder, and everything after it is read back as arguments.
  read_hand_over_text("|/usr/bin/kivo", arguments, folder);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(arguments, std::vector<std::string>{"/usr/bin/kivo"});
}

}  // namespace
}  // namespace kivo::shell::gtk
