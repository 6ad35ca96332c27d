// The native round trip of a forwarded wallet request: the market page's invocation, the broker's
// checks and UI hand-overs on the in-process backend, the message to a scripted wallet page that
// answers at once through wallet_result and wallet_finished, and the answer back to the market
// page. The benchmark's thread is the UI thread and spins on its queue, so what is measured is the
// broker and the run time, not a page.
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <kivo/build_settings.hpp>

#include "main/invoke_handler.hpp"
#include "shell/testing/inbox_channel.hpp"
#include "shell/testing/test_app.hpp"
#include "updates/updates.hpp"
#include "wallet/broker.hpp"
#include "wallet/hand_over.hpp"
#include "wallet/request_admission.hpp"
#include "wallet/wallet_replies.hpp"

namespace kivo::wallet {
namespace {

using Json = nlohmann::json;
using shell::testing::AnswerProbe;
using shell::testing::InboxChannel;
using shell::testing::TestApp;
using Clock = std::chrono::steady_clock;

class Bench {
 public:
  Bench() : app_(spec(), {.workers = 2, .blocking_threads = 1}) {
    market_ =
        app_.open_page("market", "https://" + std::string(build_settings::market_host) + "/market");
    auto first = request();
    app_.run_until_idle();
    wallet_ = app_.web_view("wallet");
    (void)wallet_ready(CommandCaller{app_, wallet_}, *broker_, channel_);
    wait_for(first);
  }

  AnswerProbe request() {
    return app_.invoke(*market_, "wallet_request",
                       {{"method", "eth_blockNumber"}, {"params", Json::array({"latest"})}});
  }

  // One turn of the UI thread: its queue, then the wallet page answering what it received.
  void turn() {
    app_.ui().run_pending();
    for (const Json& message : channel_->take()) {
      const Json id = message["id"];
      app_.invoke(*wallet_, "wallet_result",
                  {{"id", id}, {"epoch", message["epoch"]}, {"result", "0x10"}});
      app_.invoke(*wallet_, "wallet_finished", {{"id", id}});
    }
  }

  // The broker's own work for one forwarded request, on this thread and without any hand-over
  // between threads: the checks on the compact parameters, the recording and the message, the
  // page's answer and finished report through the dispatch, and the reply taken.
  void broker_work_once(const Json& params) {
    const auto params_text = admit_wallet_request("eth_blockNumber", params);
    if (!params_text)
      std::abort();
    const std::uint64_t id = broker_->next_request_id.fetch_add(1) + 1;
    auto [sender, receiver] = shell::make_one_shot<WalletReply>();
    if (!hand_over_request(*broker_, id, broker_->epoch.load(), "eth_blockNumber", *params_text,
                           std::move(sender)))
      std::abort();
    turn();
    benchmark::DoNotOptimize(receiver);
  }

  void wait_for(const AnswerProbe& answer) {
    while (!answer.answered())
      turn();
  }

 private:
  shell::AppSpec spec() {
    shell::AppSpec spec;
    spec.states.add(broker_);
    spec.states.add(std::make_shared<updates::Updates>());
    spec.invoke_handler = invoke_handler;
    return spec;
  }

  std::shared_ptr<Broker> broker_ = std::make_shared<Broker>();
  std::shared_ptr<InboxChannel> channel_ = std::make_shared<InboxChannel>();
  TestApp app_;
  std::shared_ptr<shell::testing::TestWebView> market_;
  std::shared_ptr<shell::testing::TestWebView> wallet_;
};

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_ForwardedRequestRoundTrip(benchmark::State& state) {
  Bench bench;
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = bench.request();
    bench.wait_for(answer);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.SetIterationTime(elapsed.count());
    microseconds.push_back(elapsed.count() * 1e6);
  }
  state.counters["median_us"] = percentile(microseconds, 0.5);
  state.counters["p99_us"] = percentile(microseconds, 0.99);
}
BENCHMARK(BM_ForwardedRequestRoundTrip)->UseManualTime()->Iterations(20'000);

void BM_BrokerOwnWorkPerRequest(benchmark::State& state) {
  Bench bench;
  const Json params = Json::array({"latest"});
  for (auto _ : state)
    bench.broker_work_once(params);
}
BENCHMARK(BM_BrokerOwnWorkPerRequest)->MinTime(2.0);

// 32 requests in flight, the broker's limit: each answered one is replaced at once.
void BM_ThirtyTwoInFlight(benchmark::State& state) {
  constexpr std::size_t in_flight = 32;
  Bench bench;
  std::deque<AnswerProbe> outstanding;
  std::int64_t answered = 0;
  for (auto _ : state) {
    while (outstanding.size() < in_flight)
      outstanding.push_back(bench.request());
    bench.turn();
    for (auto it = outstanding.begin(); it != outstanding.end();) {
      if (it->answered()) {
        if (!it->resolved())
          state.SkipWithError("a request was refused");
        it = outstanding.erase(it);
        ++answered;
      } else {
        ++it;
      }
    }
  }
  for (const auto& answer : outstanding)
    bench.wait_for(answer);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThirtyTwoInFlight)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace kivo::wallet

BENCHMARK_MAIN();
