#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::testing {

// The loopback HTTPS server of https_fixture.mjs, run as a child process with a certificate made
// for this run in a temporary folder. Its routes are listed in that script. Shared by the suites
// that test HTTPS clients (library kivo_https_test_server).
class HttpsServer {
 public:
  HttpsServer();  // throws std::runtime_error when the server cannot be started
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();

  std::string url(std::string_view path) const;
  // Puts a file where the server serves it, at url("/files/" + name).
  void serve_file(std::string_view name, std::string_view bytes) const;
  // The certificate the server presents, and one it never presents.
  std::filesystem::path certificate() const { return folder_ / "server.pem"; }
  std::filesystem::path other_certificate() const { return folder_ / "other.pem"; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int input_ = -1;   // the server's standard input; closing it ends the server
  int output_ = -1;  // the server's standard output
  std::string port_;
};

}  // namespace kivo::testing
