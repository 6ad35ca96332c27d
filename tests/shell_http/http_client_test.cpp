/*
 * Tests the HTTPS client made by build_http_client against a Node fixture server on loopback, and
 * against bare loopback listeners that either must see no connection or accept TCP without
 * speaking. The suite starts one server for all its tests, and each test builds its own client
 * from the manifest options, trusting the fixture's certificate. Bodies are read through
 * next_chunk, whose result is an error, an empty optional for the end of the body, or one piece.
 * The tests cover status, headers, streaming, redirects, refusals made before sending, the connect
 * and total limits, stop tokens, certificate trust, concurrent use, option validation and the
 * one-time TLS provider.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "https_server.hpp"
#include "loopback_listener.hpp"
#include "shell/http/build_http_client.hpp"
#include "shell/http/tls_provider.hpp"

namespace kivo::shell {
namespace {

using namespace std::chrono_literals;
using kivo::testing::HttpsServer;
using kivo::testing::LoopbackListener;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::Not;

// On failure this records a nonfatal failure carrying the error message and returns nullptr.
std::unique_ptr<HttpClient> build(const HttpClientOptions& options) {
  auto client = build_http_client(options);
  EXPECT_TRUE(client.has_value()) << client.error().message;
  return client ? std::move(*client) : nullptr;
}

// Gathers the pieces until the end of the body; an error fails the test and returns the pieces
// read so far.
std::vector<std::string> read_chunks(HttpResponse& response) {
  std::vector<std::string> chunks;
  while (true) {
    HttpChunk chunk = response.next_chunk();
    EXPECT_TRUE(chunk.has_value()) << chunk.error().message;
    // !chunk is an error and !*chunk is the end of the body.
    if (!chunk || !*chunk) {
      return chunks;
    }
    chunks.push_back(std::move(**chunk));
  }
}

// Unlike read_chunks, this hands back the error so a test can check its kind.
std::expected<std::string, HttpError> read_body(HttpResponse& response) {
  std::string body;
  while (true) {
    HttpChunk chunk = response.next_chunk();
    if (!chunk) {
      return std::unexpected(chunk.error());
    }
    if (!*chunk) {
      return body;
    }
    body += **chunk;
  }
}

// One MiB of bytes cycling with a period of 251, which does not line up with power-of-two piece
// sizes, so a piece that is dropped, repeated or moved changes the content; /large must send the
// same bytes.
std::string large_body() {
  std::string body(1024 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>(i % 251);
  }
  return body;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // This runs once, before the fixture starts and before any client exists, so no test sees these
  // variables.
  static void SetUpTestSuite() {
    // A proxy set for the developer's own use must not sit between the client and loopback.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    // A single server serves the whole suite, and TearDownTestSuite stops it.
    server_ = std::make_unique<HttpsServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The manifest client's configuration, trusting the fixture's certificate.
  static HttpClientOptions fixture_options() {
    HttpClientOptions options = manifest_http_client_options();
    options.ca_file = server_->certificate();
    return options;
  }

  static std::string url(std::string_view path) { return server_->url(path); }

  static inline std::unique_ptr<HttpsServer> server_;
};

TEST_F(HttpClientTest, ReadsStatusAnnouncedLengthAndBody) {
  struct Case {
    const char* path;
    int status;
    std::optional<std::uint64_t> length;
    const char* body;
  };
  const Case cases[] = {
      {"/hello", 200, 5, "hello"},
      {"/missing", 404, 12, "no such page"},
      {"/pieces", 200, std::nullopt, "alphabetagamma"},
  };
  auto client = build(fixture_options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = client->get(url(c.path), {});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->content_length(), c.length);
    // Header lookup ignores case: the upper-case name still finds the server's Content-Type.
    EXPECT_EQ(response->header("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(read_body(*response), c.body);
  }
}

TEST_F(HttpClientTest, HandsTheBodyOverOnePieceAtATime) {
  auto client = build(fixture_options());
  auto response = client->get(url("/large"), {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->content_length(), 1024u * 1024u);

  // The pieces are collected before they are joined, so each one can be checked for size.
  std::vector<std::string> chunks = read_chunks(*response);
  std::string body;
  for (const std::string& chunk : chunks) {
    // Nothing accumulates behind the caller's back: each piece is one delivery of curl's.
    EXPECT_LE(chunk.size(), static_cast<size_t>(CURL_MAX_WRITE_SIZE));
    body += chunk;
  }
  // 1 MiB split into pieces of at most 16 KiB, curl's default CURL_MAX_WRITE_SIZE, takes at least
  // 1048576 / 16384 = 64 pieces.
  EXPECT_GE(chunks.size(), 64u);
  // EXPECT_TRUE on the comparison stops a failure from printing two megabyte-long strings.
  EXPECT_TRUE(body == large_body());
}

TEST_F(HttpClientTest, GivesPiecesBeforeTheBodyEndsAndDroppingTheResponseHangsUp) {
  auto client = build(fixture_options());
  // /closed-stalls answers with a count of stall connections the server has seen closed, read here
  // as a decimal number.
  auto closed_stalls = [&] {
    auto response = client->get(url("/closed-stalls"), {});
    return response ? read_body(*response).value_or("?") : "?";
  };
  // A baseline count is taken, since earlier tests may already have closed stall connections.
  const std::string closed_before = closed_stalls();

  {
    // The response lives only inside this block: its first piece arrives while the body is still
    // open, and destroying it must close the connection.
    auto response = client->get(url("/stall"), {});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    HttpChunk first = response->next_chunk();
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(*first, "first");
  }
  // Example: a baseline of "3" means the server must report "4" once this response is gone.
  const std::string expected = std::to_string(std::stoi(closed_before) + 1);
  const auto deadline = Clock::now() + 5s;
  // The server notices the close on its own schedule, so the count is polled for up to 5 s.
  while (closed_stalls() != expected && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(closed_stalls(), expected);
}

TEST_F(HttpClientTest, RedirectIsReturnedUnlessFollowingIsAsked) {
  struct Case {
    bool follow;
    int status;
    std::optional<std::string_view> location;
    const char* body;
  };
  const Case cases[] = {
      {false, 302, "/hello", "moved"},
      {true, 200, std::nullopt, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.follow);
    HttpClientOptions options = fixture_options();
    options.follow_redirects = c.follow;
    // follow_redirects is a build option, so each case builds its own client.
    auto response = build(options)->get(url("/redirect"), {});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->header("location"), c.location);
    EXPECT_EQ(read_body(*response), c.body);
  }
}

TEST_F(HttpClientTest, FollowedRedirectToPlainHttpIsRefused) {
  LoopbackListener plain;
  HttpClientOptions options = fixture_options();
  options.follow_redirects = true;
  auto response =
      build(options)->get(url("/redirect-to-plain?port=" + std::to_string(plain.port())), {});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::scheme_refused);
  EXPECT_FALSE(plain.connection_arrived());
}

TEST_F(HttpClientTest, RefusesBeforeAnythingIsSent) {
  LoopbackListener listener;
  // One listener serves every case. Nothing ever accepts, so a connection from any case would
  // still be pending at each later check.
  const std::string authority = "127.0.0.1:" + std::to_string(listener.port());
  struct Case {
    const char* name;
    bool https_only;
    std::string url;
    std::vector<HttpHeader> headers;
    HttpErrorKind kind;
  };
  const Case cases[] = {
      {"plain http", true, "http://" + authority + "/", {}, HttpErrorKind::scheme_refused},
      {"no scheme", true, authority + "/", {}, HttpErrorKind::scheme_refused},
      {"ftp", true, "ftp://" + authority + "/", {}, HttpErrorKind::scheme_refused},
      {"ftp without https_only",
       false,
       "ftp://" + authority + "/",
       {},
       HttpErrorKind::scheme_refused},
      {"line break in a value",
       true,
       "https://" + authority + "/",
       {{"X-Note", "a\r\nInjected: yes"}},
       HttpErrorKind::invalid_request},
      {"space in a name",
       true,
       "https://" + authority + "/",
       {{"X Note", "a"}},
       HttpErrorKind::invalid_request},
      {"NUL in the URL",
       true,
       "https://" + authority + std::string("/\0", 2),
       {},
       HttpErrorKind::invalid_request},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClientOptions options = fixture_options();
    options.https_only = c.https_only;
    auto response = build(options)->get(c.url, c.headers);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, c.kind) << response.error().message;
    EXPECT_FALSE(listener.connection_arrived());
  }
}

TEST_F(HttpClientTest, ConnectTimeLimitEndsASilentHandshake) {
  // The kernel completes the TCP connection for a listening socket, but nothing ever answers the
  // TLS handshake.
  LoopbackListener silent;
  HttpClientOptions options = fixture_options();
  options.connect_timeout = 200ms;
  // The total limit is far longer than the connect limit, so the timeout must come from the 200 ms
  // connect limit.
  options.total_timeout = 10s;
  const auto started = Clock::now();
  auto response =
      build(options)->get("https://127.0.0.1:" + std::to_string(silent.port()) + "/", {});
  const auto elapsed = Clock::now() - started;
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::timed_out) << response.error().message;
  // This proves TCP reached the listener, so the wait that ran out was the TLS handshake.
  EXPECT_TRUE(silent.connection_arrived());
  // The bounds leave room for timer slack and loaded machines around the 200 ms limit.
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(HttpClientTest, TotalTimeLimitCoversTheBody) {
  // Long enough that the handshake and headers make it in on a loaded machine.
  HttpClientOptions options = fixture_options();
  // /stall sends "first" and then holds the body open, so only the total limit can end the second
  // read.
  options.total_timeout = 1500ms;
  const auto started = Clock::now();
  auto response = build(options)->get(url("/stall"), {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->next_chunk(), "first");
  HttpChunk rest = response->next_chunk();
  const auto elapsed = Clock::now() - started;
  ASSERT_FALSE(rest.has_value());
  EXPECT_EQ(rest.error().kind, HttpErrorKind::timed_out) << rest.error().message;
  // The 1.5 s is counted from the start of the request, not from the first piece, so the failure
  // comes at or after about 1.4 s.
  EXPECT_GE(elapsed, 1400ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(HttpClientTest, AStopEndsARequestWhereverItWaits) {
  // Limits far beyond the test's run: only the stop can end these requests.
  HttpClientOptions options = fixture_options();
  options.connect_timeout = 600s;
  options.total_timeout = 600s;
  // The jthread sleeps 100 ms, then requests a stop, and joins when it goes out of scope; the
  // source is captured by reference and must outlive it.
  const auto stop_soon = [](std::stop_source& source) {
    return std::jthread([&source] {
      std::this_thread::sleep_for(100ms);
      source.request_stop();
    });
  };

  std::stop_source body_stop;
  options.stop = body_stop.get_token();
  auto response = build(options)->get(url("/stall"), {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->next_chunk(), "first");
  {
    // The stopper starts just before the read that blocks on the stalled body.
    auto stopper = stop_soon(body_stop);
    HttpChunk rest = response->next_chunk();
    ASSERT_FALSE(rest.has_value());
    EXPECT_EQ(rest.error().kind, HttpErrorKind::cancelled);
  }

  LoopbackListener silent;
  std::stop_source handshake_stop;
  options.stop = handshake_stop.get_token();
  // The stopper is created before get(), so the stop comes while the client waits on the silent
  // handshake; handshake_stop is declared first and so outlives the thread.
  auto stopper = stop_soon(handshake_stop);
  auto unanswered =
      build(options)->get("https://127.0.0.1:" + std::to_string(silent.port()) + "/", {});
  ASSERT_FALSE(unanswered.has_value());
  EXPECT_EQ(unanswered.error().kind, HttpErrorKind::cancelled);
}

TEST_F(HttpClientTest, BodyShorterThanAnnouncedIsAnError) {
  // /truncated announces 100 bytes and sends fewer.
  auto response = build(fixture_options())->get(url("/truncated"), {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->content_length(), 100u);
  auto body = read_body(*response);
  ASSERT_FALSE(body.has_value());
  // Running short of the announced length is an error from next_chunk, not a normal end of the
  // body.
  EXPECT_EQ(body.error().kind, HttpErrorKind::transfer_failed);
}

TEST_F(HttpClientTest, RefusesACertificateItDoesNotTrust) {
  // Neither the unrelated certificate nor the system store trusts the certificate made for this
  // run.
  const std::optional<std::filesystem::path> trusted[] = {server_->other_certificate(),
                                                          std::nullopt};
  for (const auto& ca_file : trusted) {
    SCOPED_TRACE(ca_file ? ca_file->string() : "system store");
    HttpClientOptions options = fixture_options();
    options.ca_file = ca_file;
    auto response = build(options)->get(url("/hello"), {});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::tls_failed) << response.error().message;
  }
}

// /headers echoes each received field as a lower-cased "name: value" line, which the assertions
// search.
TEST_F(HttpClientTest, SendsTheCallersFieldsAndAUserAgentOnlyWhenConfigured) {
  const std::vector<HttpHeader> fields{{"Accept", "application/octet-stream"}, {"X-Empty", ""}};
  for (const std::optional<std::string>& user_agent :
       {std::optional<std::string>(), std::optional<std::string>("kivo-test/1")}) {
    SCOPED_TRACE(user_agent.value_or("no user agent"));
    HttpClientOptions options = fixture_options();
    options.user_agent = user_agent;
    auto response = build(options)->get(url("/headers"), fields);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    std::string received = read_body(*response).value_or("");
    EXPECT_THAT(received, HasSubstr("accept: application/octet-stream\n"));
    // A field with an empty value must still be sent, as "x-empty: " with nothing after the space.
    EXPECT_THAT(received, HasSubstr("x-empty: \n"));
    if (user_agent) {
      EXPECT_THAT(received, HasSubstr("user-agent: kivo-test/1"));
    } else {
      // With no user agent configured, none at all is sent.
      EXPECT_THAT(received, Not(HasSubstr("user-agent")));
    }
  }
}

TEST_F(HttpClientTest, OneClientServesSeveralThreadsAtOnce) {
  auto client = build(fixture_options());
  // Each thread writes only its own body slot.
  std::vector<std::string> bodies(4);
  {
    std::vector<std::jthread> threads;
    for (std::string& body : bodies) {
      threads.emplace_back([&client, &body] {
        auto response = client->get(url("/large"), {});
        body = response ? read_body(*response).value_or("failed") : "failed";
      });
    }
  }
  const std::string expected = large_body();
  for (const std::string& body : bodies) {
    EXPECT_TRUE(body == expected);
  }
}

TEST(HttpClientBuild, RefusesOptionsWithoutLimitsOrWithAMissingCaFile) {
  struct Case {
    const char* name;
    HttpClientOptions options;
  };
  // Fields not named in the designated initializers keep their defaults.
  const Case cases[] = {
      {"no connect limit", {.connect_timeout = 0ms, .total_timeout = 5s}},
      {"no total limit", {.connect_timeout = 3s, .total_timeout = 0ms}},
      {"negative limit", {.connect_timeout = -1ms, .total_timeout = 5s}},
      {"missing CA file",
       {.connect_timeout = 3s, .total_timeout = 5s, .ca_file = "/nonexistent/ca.pem"}},
      {"line break in the user agent",
       {.connect_timeout = 3s, .total_timeout = 5s, .user_agent = "a\r\nb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = build_http_client(c.options);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().kind, HttpErrorKind::setup_failed);
  }
  // The manifest options themselves must pass the same checks.
  EXPECT_TRUE(build_http_client(manifest_http_client_options()).has_value());
}

TEST(TlsProvider, IsInstalledOncePerProcess) {
  (void)install_tls_provider();
  auto again = install_tls_provider();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, HttpErrorKind::tls_provider_already_installed);
}

}  // namespace
}  // namespace kivo::shell
