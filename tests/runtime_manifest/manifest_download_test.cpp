// download_envelope's size limit, over a client whose body counts the pieces it hands out.
#include "runtime_manifest/manifest_download.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kivo::runtime_manifest {
namespace {

// An endless body of equal pieces.
class CountingBody final : public shell::HttpBody {
 public:
  CountingBody(std::size_t piece, std::size_t total, int& pulled)
      : piece_(piece), left_(total), pulled_(pulled) {}
  shell::HttpChunk next_chunk() override {
    ++pulled_;
    if (left_ == 0)
      return std::optional<std::string>();
    const std::size_t size = std::min(piece_, left_);
    left_ -= size;
    return std::optional<std::string>(std::string(size, ' '));
  }

 private:
  std::size_t piece_;
  std::size_t left_;
  int& pulled_;
};

class OneAnswerClient final : public shell::HttpClient {
 public:
  OneAnswerClient(std::optional<std::uint64_t> declared, std::size_t piece, std::size_t total)
      : declared_(declared), piece_(piece), total_(total) {}
  std::expected<shell::HttpResponse, shell::HttpError> get(
      std::string_view, std::span<const shell::HttpHeader> headers) const override {
    EXPECT_TRUE(headers.empty());
    return shell::HttpResponse(200, declared_, {},
                               std::make_unique<CountingBody>(piece_, total_, pulled));
  }
  mutable int pulled = 0;

 private:
  std::optional<std::uint64_t> declared_;
  std::size_t piece_;
  std::size_t total_;
};

TEST(DownloadEnvelope, StopsAtTheLimitWithoutReadingFurther) {
  struct Case {
    std::optional<std::uint64_t> declared;
    std::size_t total;
    bool read;
    int pulled;  // pieces of 100,000 bytes taken from the body
  } cases[] = {
      {262'144, 262'144, true, 4},
      {std::nullopt, 262'144, true, 4},
      {262'145, 262'145, false, 0},          // refused on its declared length alone
      {std::nullopt, 10'000'000, false, 3},  // dropped once the third piece would pass the limit
  };
  for (const Case& c : cases) {
    OneAnswerClient client(c.declared, 100'000, c.total);
    const auto body = download_envelope(client, "https://127.0.0.11/");
    EXPECT_EQ(body.has_value(), c.read) << c.total;
    EXPECT_EQ(client.pulled, c.pulled) << c.total;
  }
}

}  // namespace
}  // namespace kivo::runtime_manifest
