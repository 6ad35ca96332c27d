/*
 * Runs the Node HTTPS fixture as a child process tied to two pipes. The constructor makes a
 * temporary folder, connects the child's standard input and output to pipes, starts node with the
 * script and that folder as arguments, and reads the port from the first line the child prints.
 * The destructor closes the child's input, sends SIGTERM, waits for the child to exit, and only
 * then removes the folder. serve_file drops files under the folder's "files" directory for the
 * server to return.
 */
#include "https_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

// posix_spawn gets this process's environment, including the proxy variables the suite has unset.
extern char** environ;

namespace kivo::testing {

namespace {

std::filesystem::path make_temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-https-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so on success pattern holds the path of the folder it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  return pattern;
}

// Reads the line the server prints once it listens; certificate generation and start-up under
// the sanitizers can take a few seconds.
std::string read_first_line(int fd) {
  std::string line;
  while (true) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    // Each byte gets up to 30 s.
    if (poll(&ready, 1, 30'000) != 1) {
      throw std::runtime_error("the HTTPS fixture did not start in time");
    }
    char c = 0;
    // A read of zero bytes means the child closed its output before printing a full line.
    if (read(fd, &c, 1) != 1) {
      throw std::runtime_error("the HTTPS fixture ended before it listened");
    }
    if (c == '\n') {
      return line;
    }
    line.push_back(c);
  }
}

}  // namespace

HttpsServer::HttpsServer() : folder_(make_temporary_folder()) {
  int input[2];
  int output[2];
  // Both pipes are close-on-exec, so the child gets only the two ends dup2 installs as its
  // standard input and output; it therefore sees end of input once input_ is closed here.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot create pipes");
  }
  // The parent keeps the write end of the child's input and the read end of its output.
  input_ = input[1];
  output_ = output[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::string node = KIVO_NODE_EXECUTABLE;
  std::string script = KIVO_HTTPS_FIXTURE_SCRIPT;
  std::string folder = folder_.string();
  std::vector<char*> argv{node.data(), script.data(), folder.data(), nullptr};
  int spawned = posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the child's ends in the parent is what lets read_first_line see end of file if the
  // child exits early.
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start node");
  }
  // The port is kept exactly as the child printed it and is pasted into every URL.
  port_ = read_first_line(output_);
}

HttpsServer::~HttpsServer() {
  if (input_ >= 0) {
    // Input is closed and the child reaped before the folder is removed, so the server is gone
    // before its certificate and files are deleted.
    close(input_);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) {
    close(output_);
  }
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ignored);
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + port_ + std::string(path);
}

void HttpsServer::serve_file(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path files = folder_ / "files";
  std::filesystem::create_directories(files);
  // trunc replaces any earlier file of that name, and the flush check turns a failed write into an
  // exception.
  std::ofstream out(files / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush())
    throw std::runtime_error("cannot write a served file");
}

}  // namespace kivo::testing
