// wallet_contracts as the wallet page invokes it, against the content-delivery fixture on the test
// profile's address, over real files and the real HTTP client.
#include "runtime_manifest/wallet_contracts.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cdn_fixture.hpp"
#include "faulty_file_system.hpp"
#include "main/invoke_handler.hpp"
#include "manifest_fixtures.hpp"
#include "runtime_manifest/envelope_text.hpp"
#include "shell/files/posix_file_system.hpp"
#include "shell/http/build_http_client.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo::runtime_manifest {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using kivo::testing::FaultyFileSystem;
using kivo::testing::FileFault;
using shell::testing::AnswerProbe;
using shell::testing::TestApp;
using Json = nlohmann::json;

// The single error the wallet page receives whenever no manifest can be served, whether the fetch,
// the cache write, the time window or the cache file is at fault. It is compared as a whole
// object, so the code and the message must both match.
const Json approvals_refusal = {
    {"code", -32602},
    {"message", "Contract approvals could not be verified. Refresh the market and try again."}};

// Starts from the options the program uses for manifest fetches and changes only the certificate
// authority file. The client then trusts the fixture's test certificate, and every other setting
// stays as returned.
shell::HttpClientOptions fixture_client_options() {
  auto options = shell::manifest_http_client_options();
  options.ca_file = KIVO_TEST_TLS_CERTIFICATE;
  return options;
}

// Reads the whole file as bytes. A missing or unopenable file yields an empty string rather than
// an error.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives 0 when stat fails. Comparing inodes tells a cache file left in place from one replaced by
// a new file at the same path.
ino_t inode_of(const std::filesystem::path& file) {
  struct stat status {};
  return stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Revision `revision`, issued at `issued_at`: a packs runtime and one of another policy.
Ordered two_runtimes(std::uint64_t revision, std::uint64_t issued_at) {
  Ordered manifest = manifest_json(revision, issued_at, 2);
  // Only the second runtime changes policy, so the wallet answer keeps the first alone, as
  // expected_answer assumes.
  manifest["runtimes"][1]["policy"] = "v5-legacy";
  return manifest;
}

// The answer for two_runtimes: the packs runtime alone, every key in its place.
std::string expected_answer(const Ordered& manifest) {
  // The answer is compared as dumped text, so the keys are inserted in the order the real answer
  // carries them: revision, expiresAt, then the one-element runtimes array.
  Ordered answer;
  answer["revision"] = manifest["revision"];
  answer["expiresAt"] = manifest["expiresAt"];
  answer["runtimes"] = Ordered::array({manifest["runtimes"][0]});
  return answer.dump();
}

// One run of the program: its own data folder, clock and RuntimeManifests.
class Program {
 public:
  // files_ is initialised before app_ because spec() hands it to RuntimeManifests. real_files_ is
  // declared first, so it exists before the wrapper built over it and outlives app_. The clock is
  // set before the page opens, so calls see test_now until a test moves it.
  explicit Program(shell::HttpClientOptions options = fixture_client_options())
      : files_(new FaultyFileSystem(real_files_)), app_(spec(std::move(options))) {
    app_.clock().set_unix_now(test_now);
    wallet_ = app_.open_page("wallet", "kivo://localhost/wallet.html");
  }

  AnswerProbe call() { return app_.call(*wallet_, "wallet_contracts"); }
  TestApp& app() { return app_; }
  FaultyFileSystem& files() { return *files_; }
  // The cache file holds the signed envelope exactly as fetched. The floor file beside it holds
  // the highest adopted revision as decimal text, e.g. "5".
  std::filesystem::path cache_file() const { return app_.data_folder() / "runtime-manifest.json"; }
  std::filesystem::path floor_file() const {
    return app_.data_folder() / "runtime-manifest.revision";
  }
  // Carries the data folder of an earlier run over, as the disk would.
  void take_data_from(const Program& earlier) {
    // copy_file refuses to overwrite by default, so this must run before the new program writes
    // into its own folder.
    std::filesystem::create_directories(app_.data_folder());
    for (const auto& entry : std::filesystem::directory_iterator(earlier.app_.data_folder()))
      std::filesystem::copy_file(entry.path(), app_.data_folder() / entry.path().filename());
  }
  // Truncates the cache file and writes the given bytes, creating the data folder first. Tests use
  // it to plant legacy or damaged cache files before the first call.
  void write_cache(const std::string& bytes) {
    std::filesystem::create_directories(app_.data_folder());
    std::ofstream(cache_file(), std::ios::binary) << bytes;
  }
  // Counts every entry, so a temporary file left over from a write shows up as an extra count.
  std::size_t files_in_data_folder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(app_.data_folder()))
      ++count;
    return count;
  }

 private:
  // A failed client build is recorded as a test failure, but the program is still built, with a
  // null client. The unique_ptr gives RuntimeManifests ownership of files_, which Program keeps
  // only as a raw pointer for injecting faults.
  shell::AppSpec spec(shell::HttpClientOptions options) {
    auto client = shell::build_http_client(std::move(options));
    EXPECT_TRUE(client.has_value());
    shell::AppSpec spec;
    spec.identifier = "com.kivostall.desktop";
    spec.states.add(std::make_shared<RuntimeManifests>(client ? std::move(*client) : nullptr,
                                                       std::unique_ptr<shell::FileSystem>(files_)));
    spec.invoke_handler = invoke_handler;
    return spec;
  }

  shell::PosixFileSystem real_files_;
  FaultyFileSystem* files_;  // owned by the RuntimeManifests of app_
  TestApp app_;
  std::shared_ptr<shell::testing::TestWebView> wallet_;
};

class WalletContracts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy set for the developer's own use must not sit between the client and loopback.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
  }

  // Serves the manifest wrapped in its signed envelope. serve_status instead answers with the
  // given status and a body that is no envelope.
  void serve_manifest(const Ordered& manifest) {
    cdn.serve(answer_with(signed_envelope(manifest)));
  }
  void serve_status(int status) { cdn.serve(answer_with("no", status)); }
  // Counts manifest requests over the whole test and across every Program, since cdn lives in the
  // fixture.
  int manifest_requests() { return cdn.requests(manifest_path); }

  CdnFixture cdn;
};

TEST_F(WalletContracts, FirstFetchIsCachedBeforeItIsServedAndTheNextRunReadsTheCache) {
  const Ordered manifest = two_runtimes(5, test_now);
  serve_manifest(manifest);
  // The first run has no cache, so its answer comes from the fetch. By the time the call returns,
  // the envelope and the floor are already on disk.
  Program first;
  const AnswerProbe answer = first.call();
  EXPECT_EQ(answer.text(), expected_answer(manifest));
  EXPECT_EQ(read_file(first.cache_file()), signed_envelope(manifest));
  EXPECT_EQ(read_file(first.floor_file()), "5");
  EXPECT_EQ(first.files_in_data_folder(), 2u);  // no temporary file left

  // With the server now failing, the second run can answer only from the cache carried over. The
  // count of 2 shows it still asked the server.
  serve_status(500);
  Program next;
  next.take_data_from(first);
  EXPECT_EQ(next.call().text(), expected_answer(manifest));
  EXPECT_EQ(manifest_requests(), 2);
}

TEST_F(WalletContracts, AFailedCacheWriteAdoptsNothing) {
  serve_manifest(two_runtimes(5, test_now));
  Program program;
  // With the replace step failing, the fetched manifest is not served, and no file, temporary or
  // final, is left behind.
  program.files().fail(FileFault::replace);
  EXPECT_EQ(program.call().error(), approvals_refusal);
  EXPECT_FALSE(std::filesystem::exists(program.cache_file()));
  EXPECT_EQ(program.files_in_data_folder(), 0u);

  program.files().fail(FileFault::none);
  // A minute must pass before another fetch is allowed. The retry then succeeds because nothing
  // from the failed attempt was adopted.
  program.app().advance_by(60s);
  EXPECT_EQ(program.call().value()["revision"], 5);
  const std::string cached = read_file(program.cache_file());

  serve_manifest(two_runtimes(6, test_now));
  // A failed write of revision 6 keeps revision 5 served, leaves its cache bytes and floor
  // unchanged, and adds no file.
  program.files().fail(FileFault::write);
  program.app().advance_by(60s);
  EXPECT_EQ(program.call().value()["revision"], 5);
  EXPECT_EQ(read_file(program.cache_file()), cached);
  EXPECT_EQ(read_file(program.floor_file()), "5");
  EXPECT_EQ(program.files_in_data_folder(), 2u);
}

TEST_F(WalletContracts, FetchesAtMostOncePerMinuteWhateverTheOutcome) {
  // The first call fetches and fails. A second call in the same minute does not fetch, although
  // the server now has a manifest, and neither does a call at 59 s.
  serve_status(500);
  Program program;
  EXPECT_EQ(program.call().error(), approvals_refusal);
  serve_manifest(two_runtimes(5, test_now));
  EXPECT_EQ(program.call().error(), approvals_refusal);
  program.app().advance_by(59s);
  EXPECT_EQ(program.call().error(), approvals_refusal);
  EXPECT_EQ(manifest_requests(), 1);

  // At exactly 60 s a fetch is allowed again. The immediate next call is answered without a
  // request, for a total of 2.
  program.app().advance_by(1s);
  EXPECT_EQ(program.call().value()["revision"], 5);
  EXPECT_EQ(program.call().value()["revision"], 5);
  EXPECT_EQ(manifest_requests(), 2);
}

TEST_F(WalletContracts, ACallDuringAFetchWaitsForItAndStartsNoOtherFetch) {
  const Ordered manifest = two_runtimes(5, test_now);
  CdnAnswer slow = answer_with(signed_envelope(manifest));
  // The 200 ms delay keeps the first fetch in flight when the second call arrives. Both
  // invocations are queued before run_until_idle drives them.
  slow.delay_ms = 200;
  cdn.serve(slow);
  Program program;
  auto& app = program.app();
  auto wallet = app.web_view("wallet");
  const AnswerProbe first = app.invoke(*wallet, "wallet_contracts");
  const AnswerProbe second = app.invoke(*wallet, "wallet_contracts");
  app.run_until_idle();
  EXPECT_EQ(first.text(), expected_answer(manifest));
  EXPECT_EQ(second.text(), expected_answer(manifest));
  EXPECT_EQ(manifest_requests(), 1);
}

TEST_F(WalletContracts, NeverGoesBackARevisionAndKeepsAnEqualOneWithoutWriting) {
  const Ordered served = two_runtimes(5, test_now);
  serve_manifest(served);
  Program program;
  const std::string answer = program.call().text();
  const ino_t written = inode_of(program.cache_file());

  // Revision 4 is below the adopted 5, so the answer stays that of revision 5.
  serve_manifest(two_runtimes(4, test_now));
  program.app().advance_by(60s);
  EXPECT_EQ(program.call().text(), answer);

  // The same revision with another payload.
  serve_manifest(manifest_json(5, test_now, 3));
  program.app().advance_by(60s);
  EXPECT_EQ(program.call().text(), answer);

  // The same payload in another envelope text: taken, nothing written.
  cdn.serve(answer_with("\n " + signed_envelope(served) + "\n"));
  program.app().advance_by(60s);
  EXPECT_EQ(program.call().text(), answer);
  // The inode and bytes are unchanged, so an equal payload in other text is neither rewritten nor
  // saved in its new form.
  EXPECT_EQ(inode_of(program.cache_file()), written);
  EXPECT_EQ(read_file(program.cache_file()), signed_envelope(served));

  serve_manifest(two_runtimes(6, test_now));
  program.app().advance_by(60s);
  EXPECT_EQ(program.call().value()["revision"], 6);
  // Revision 6 is written as a new file, so the inode changes. Each of the five calls made one
  // request.
  EXPECT_NE(inode_of(program.cache_file()), written);
  EXPECT_EQ(manifest_requests(), 5);
}

TEST_F(WalletContracts, ServesAManifestOnlyInsideItsTimeWindow) {
  // Expires a day after test_now.
  serve_manifest(two_runtimes(5, test_now));
  Program first;
  EXPECT_EQ(first.call().value()["revision"], 5);

  // A later run finds it expired: it loads, but only a fresh manifest is served.
  serve_status(500);
  Program later;
  later.take_data_from(first);
  // Exactly a day after issue the cached manifest already counts as expired, so the expiry second
  // itself lies outside the window.
  later.app().clock().set_unix_now(test_now + 86'400);
  EXPECT_EQ(later.call().error(), approvals_refusal);
  serve_manifest(two_runtimes(6, test_now + 86'400));
  later.app().advance_by(60s);
  EXPECT_EQ(later.call().value()["revision"], 6);

  // Issued more than 300 s ahead of the local clock: refused; 300 s ahead: served.
  Program early;
  // A fresh program with no cache, so only the issue time decides: 301 s ahead is refused, and 300
  // s ahead is accepted a minute later.
  Ordered ahead = two_runtimes(7, test_now + 301);
  serve_manifest(ahead);
  EXPECT_EQ(early.call().error(), approvals_refusal);
  ahead["issuedAt"] = test_now + 300;
  serve_manifest(ahead);
  early.app().advance_by(60s);
  EXPECT_EQ(early.call().value()["revision"], 7);
}

TEST_F(WalletContracts, DropsRedirectsTamperedBodiesAndSlowServers) {
  Program program([] {
    auto options = fixture_client_options();
    options.total_timeout = 300ms;  // the production limit is 5 s
    return options;
  }());
  // Each refusal is followed by a minute, so the next call fetches again rather than being held
  // back by the per-minute limit.
  const auto refused_then_next_minute = [&] {
    EXPECT_EQ(program.call().error(), approvals_refusal);
    program.app().advance_by(60s);
  };
  CdnAnswer redirect = answer_with("moved", 302);
  redirect.headers = {{"location", "/moved.json"}};
  cdn.serve(redirect);
  refused_then_next_minute();
  // The redirect is refused without the client asking for its target.
  EXPECT_EQ(cdn.requests("/moved.json"), 0);

  // Changing a runtime name inside the signed envelope gets the body refused.
  cdn.serve(
      answer_with(replaced(signed_envelope(two_runtimes(5, test_now)), "runtime-0", "runtime-9")));
  refused_then_next_minute();

  CdnAnswer slow = answer_with(signed_envelope(two_runtimes(5, test_now)));
  // The 1 s delay exceeds the 300 ms total timeout set above.
  slow.delay_ms = 1'000;
  cdn.serve(slow);
  refused_then_next_minute();

  // A good manifest is still taken afterwards, so none of the failures left anything that blocks
  // the next fetch.
  serve_manifest(two_runtimes(5, test_now));
  EXPECT_EQ(program.call().value()["revision"], 5);
}

TEST_F(WalletContracts, ReadsNoResponseOverTheSizeLimit) {
  Program program;
  // Pads the envelope with spaces to the exact size and sends it in four pieces, with or without a
  // declared length. The limit must therefore hold both when the size is announced and when it is
  // counted while reading.
  auto fetch = [&](std::uint64_t revision, bool declared, std::size_t size) {
    std::string body = signed_envelope(two_runtimes(revision, test_now));
    body.resize(size, ' ');
    CdnAnswer answer = answer_with(body);
    answer.declare_length = declared;
    answer.pieces = 4;
    cdn.serve(answer);
    program.app().advance_by(60s);
    return program.call().value()["revision"];
  };
  // 262,144 bytes is accepted either way; one byte more is refused either way, and revision 6
  // stays served. The four requests show each refusal followed a real fetch.
  EXPECT_EQ(fetch(5, true, 262'144), 5);
  EXPECT_EQ(fetch(6, false, 262'144), 6);
  EXPECT_EQ(fetch(7, true, 262'145), 6);
  EXPECT_EQ(fetch(8, false, 262'145), 6);
  EXPECT_EQ(manifest_requests(), 4);
}

TEST_F(WalletContracts, SetsADamagedCacheFileAsideAndReplacesIt) {
  const Ordered manifest = two_runtimes(5, test_now);
  serve_manifest(manifest);
  // written plants the given bytes in the cache file. fifo_at makes a FIFO at whichever path the
  // given member function names.
  const auto written = [](std::string bytes) {
    return [bytes = std::move(bytes)](Program& program) { program.write_cache(bytes); };
  };
  const auto fifo_at = [](std::filesystem::path (Program::*file)() const) {
    return [file](Program& program) {
      std::filesystem::create_directories(program.app().data_folder());
      ASSERT_EQ(::mkfifo((program.*file)().c_str(), 0600), 0);
    };
  };
  const std::function<void(Program&)> damages[] = {
      written("{\"keyId\":\"kivo-stall"),
      written(std::string(262'145, ' ')),
      written(replaced(signed_envelope(manifest), "runtime-0", "runtime-9")),
      // Neither a FIFO without a writer nor an endless device holds the call up.
      fifo_at(&Program::cache_file),
      [](Program& program) {
        std::filesystem::create_directories(program.app().data_folder());
        std::filesystem::create_symlink("/dev/zero", program.cache_file());
      },
      fifo_at(&Program::floor_file),
  };
  // Each damage gets a fresh program. The call must still answer with the fetched manifest and
  // leave a proper cache file and a floor of 5.
  for (const auto& damage : damages) {
    Program program;
    damage(program);
    EXPECT_EQ(program.call().text(), expected_answer(manifest));
    EXPECT_EQ(read_file(program.cache_file()), signed_envelope(manifest));
    EXPECT_EQ(read_file(program.floor_file()), "5");
  }
}

TEST_F(WalletContracts, AGoodCacheTheClockIsBehindStaysAndTheCallFailsWithoutAFetch) {
  serve_manifest(two_runtimes(5, test_now));
  Program first;
  EXPECT_EQ(first.call().value()["revision"], 5);
  const std::string cached = read_file(first.cache_file());

  // An older revision that a clock an hour behind would take.
  serve_manifest(two_runtimes(4, test_now - 3'600));
  Program behind;
  behind.take_data_from(first);
  behind.app().clock().set_unix_now(test_now - 3'600);
  // The cached revision 5 was issued an hour ahead of this clock, beyond the 300 s allowance, so
  // it cannot be loaded. The request count of 1 shows that neither call fetched, and the cache
  // stays untouched.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(behind.call().error(), approvals_refusal);
    EXPECT_EQ(read_file(behind.cache_file()), cached);
    behind.app().advance_by(60s);
  }
  EXPECT_EQ(manifest_requests(), 1);

  // Once the clock is right the file loads, and the older revision fetched then is dropped.
  behind.app().clock().set_unix_now(test_now);
  EXPECT_EQ(behind.call().value()["revision"], 5);
  EXPECT_EQ(manifest_requests(), 2);
  EXPECT_EQ(read_file(behind.cache_file()), cached);
}

TEST_F(WalletContracts, OnceACacheFileIsSetAsideTheFloorStillRefusesAnOlderRevision) {
  // A data folder from before the floor was kept holds the cache alone: its revision becomes the
  // floor.
  serve_status(500);
  Program first;
  // The planted cache has no floor file beside it, yet it is served and its revision 7 is written
  // as the floor, even though the server fails.
  first.write_cache(signed_envelope(two_runtimes(7, test_now)));
  EXPECT_EQ(first.call().value()["revision"], 7);
  EXPECT_EQ(read_file(first.floor_file()), "7");

  Program next;
  next.take_data_from(first);
  // The floor is carried over but the cache is damaged. Revision 6 from the server is refused
  // against the floor of 7, and the damaged file is left as it was.
  next.write_cache("{\"keyId\":\"kivo-stall");
  serve_manifest(two_runtimes(6, test_now));
  EXPECT_EQ(next.call().error(), approvals_refusal);
  EXPECT_EQ(read_file(next.cache_file()), "{\"keyId\":\"kivo-stall");

  // The revision of the floor itself is taken again: its payload cannot be compared any more.
  serve_manifest(two_runtimes(7, test_now));
  next.app().advance_by(60s);
  EXPECT_EQ(next.call().value()["revision"], 7);
  // A higher revision is taken and moves the floor to 8.
  serve_manifest(two_runtimes(8, test_now));
  next.app().advance_by(60s);
  EXPECT_EQ(next.call().value()["revision"], 8);
  EXPECT_EQ(read_file(next.floor_file()), "8");
}

TEST_F(WalletContracts, AnswersOnlyTheLocalWalletPage) {
  serve_manifest(two_runtimes(5, test_now));
  Program program;
  // A page from another origin gets a different refusal message, and no fetch is made for it.
  auto market = program.app().open_page("market", "https://127.0.0.10/market");
  EXPECT_EQ(program.app().call(*market, "wallet_contracts").error(),
            (Json{{"code", -32602}, {"message", "Only the local wallet may use this command."}}));
  EXPECT_EQ(manifest_requests(), 0);
}

}  // namespace
}  // namespace kivo::runtime_manifest
