#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "crash_values.hpp"
#include "temporary_folder.hpp"

extern char** environ;

namespace kivo::testing {
namespace {

// Starts the writer and returns once it has completed `writes` writes.
pid_t start_writer(const std::filesystem::path& folder, std::uint64_t first_sequence, int writes) {
  std::string program = KIVO_CRASH_WRITER;
  std::string folder_argument = folder.string();
  std::string sequence_argument = std::to_string(first_sequence);
  char* arguments[] = {program.data(), folder_argument.data(), sequence_argument.data(), nullptr};
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, started[1], STDOUT_FILENO);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(started[1]);
  bool writing = spawned == 0;
  for (int done = 0; writing && done < writes; ++done) {
    char completed = 0;
    writing = ::read(started[0], &completed, 1) == 1;
  }
  ::close(started[0]);
  return writing ? child : -1;
}

std::string content_of(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// A writer killed at a random moment, again and again, for about two seconds and at least ten
// times: whatever it was doing, each record holds one whole value it wrote, never a mix, a torn
// or an empty file. The first writer completes a write of every record before it is killed.
TEST(AtomicWriteCrash, AWriterKilledAtRandomMomentsLeavesOnlyWholeRecords) {
  TemporaryFolder folder;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int kills = 0;
  for (std::uint64_t round = 0; round < 10 || std::chrono::steady_clock::now() < deadline;
       ++round) {
    const pid_t writer =
        start_writer(folder.path(), round * 1'000'000, round == 0 ? crash_record_count : 1);
    ASSERT_GT(writer, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with status " << status;
    ++kills;

    for (const std::string& name : names_in(folder.path())) {
      if (name.starts_with(".tmp")) {
        continue;  // a killed writer cannot clean up; such names are never taken for records
      }
      ASSERT_TRUE(name.starts_with("record-")) << name;
      const std::string content = content_of(folder.path() / name);
      ASSERT_TRUE(is_crash_value(content))
          << name << " holds " << content.size() << " bytes beginning " << content.substr(0, 40)
          << " after " << kills << " kills";
    }
  }
  EXPECT_EQ(
      std::ranges::count_if(names_in(folder.path()),
                            [](const std::string& name) { return name.starts_with("record-"); }),
      crash_record_count);
}

}  // namespace
}  // namespace kivo::testing
