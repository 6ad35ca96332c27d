#include "cdn_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace kivo::runtime_manifest::testing {
namespace {

// Waiting for the address may take as long as another test run holds it.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  while (true) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, timeout_ms) != 1)
      throw std::runtime_error("the CDN fixture did not answer in time");
    char c = 0;
    if (read(fd, &c, 1) != 1)
      throw std::runtime_error("the CDN fixture ended");
    if (c == '\n')
      return line;
    line.push_back(c);
  }
}

void write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0)
      throw std::runtime_error("cannot write to the CDN fixture");
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

CdnFixture::CdnFixture() {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot create pipes");
  input_ = input[1];
  output_ = output[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::string node = KIVO_NODE_EXECUTABLE;
  std::string script = KIVO_CDN_FIXTURE_SCRIPT;
  std::string build = KIVO_BUILD_FOLDER;
  std::vector<char*> argv{node.data(), script.data(), build.data(), nullptr};
  const int spawned = posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start node");
  }
  if (read_line(output_, 150'000) != "listening")
    throw std::runtime_error("the CDN fixture did not listen");
}

CdnFixture::~CdnFixture() {
  close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  close(output_);
}

nlohmann::json CdnFixture::exchange(const nlohmann::json& command) {
  write_all(input_, command.dump() + "\n");
  return nlohmann::json::parse(read_line(output_, 30'000));
}

void CdnFixture::serve(const CdnAnswer& answer) {
  nlohmann::json serve = {{"status", answer.status},
                          {"body", answer.body},
                          {"headers", answer.headers},
                          {"pieces", answer.pieces},
                          {"delayMs", answer.delay_ms}};
  if (!answer.declare_length)
    serve["declaredLength"] = nullptr;
  exchange({{"serve", serve}});
}

int CdnFixture::requests(const std::string& path) {
  return exchange({{"requests", true}}).value(path, 0);
}

}  // namespace kivo::runtime_manifest::testing
