#pragma once

#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

namespace kivo::runtime_manifest::testing {

// The answer the fixture gives for the manifest path.
struct CdnAnswer {
  int status = 200;
  std::string body;
  nlohmann::json headers = nlohmann::json::object();
  // Without a declared length the body goes with chunked transfer coding.
  bool declare_length = true;
  int pieces = 1;
  int delay_ms = 0;  // before the headers
};

inline CdnAnswer answer_with(std::string body, int status = 200) {
  CdnAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// cdn_fixture.mjs as a child process on the test profile's content-delivery address.
class CdnFixture {
 public:
  CdnFixture();  // throws std::runtime_error when the fixture cannot be started
  CdnFixture(const CdnFixture&) = delete;
  CdnFixture& operator=(const CdnFixture&) = delete;
  ~CdnFixture();

  void serve(const CdnAnswer& answer);
  // How many requests came for this path.
  int requests(const std::string& path);

 private:
  nlohmann::json exchange(const nlohmann::json& command);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

inline constexpr const char* manifest_path = "/quessel/market/runtime-manifest/v1.json";

}  // namespace kivo::runtime_manifest::testing
