// Thousands of concurrent requests, answers, finished reports and cancel-alls against a scripted
// wallet page. The page mirrors what the broker must hold: every id it was handed and neither
// answered nor saw cancelled must still wait in pending_requests, and only such ids.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/testing/inbox_channel.hpp"
#include "wallet/cancel_all.hpp"
#include "wallet/wallet_replies.hpp"
#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

using shell::testing::InboxChannel;

constexpr int rounds = 1'500;
constexpr int settle_every = 50;

class ScriptedWalletPage {
 public:
  ScriptedWalletPage(TestApp& app, std::shared_ptr<InboxChannel> channel, unsigned seed)
      : app_(app), channel_(std::move(channel)), random_(seed) {}

  // Takes in what has arrived and reacts to it as a wallet page would. While settling the page
  // only reacts to messages, so that what it leaves open can be compared with the broker.
  // False when nothing arrived.
  bool serve(bool settling) {
    collect();
    const bool arrived = cursor_ < log_.size();
    while (cursor_ < log_.size())
      react(cursor_++);
    if (!settling && !open_.empty() && chance(0.2))
      answer(open_.begin()->first, open_.begin()->second, Reply::result);
    return arrived;
  }

  void answer_everything_open() {
    while (!open_.empty())
      answer(open_.begin()->first, open_.begin()->second, Reply::result);
  }

  std::set<std::uint64_t> open_ids() const {
    std::set<std::uint64_t> ids;
    for (const auto& entry : open_)
      ids.insert(entry.first);
    return ids;
  }

  std::set<std::uint64_t> unfinished_ids() const { return unfinished_; }

  // Whether the page answered this id with its result while the request could still take it.
  bool result_may_arrive(std::uint64_t id) const {
    auto found = answered_with_result_.find(id);
    return found != answered_with_result_.end() && found->second;
  }
  bool failed(std::uint64_t id) const { return failed_.contains(id); }
  std::size_t request_messages() const { return seen_.size(); }
  std::size_t cancel_messages() const { return cancels_; }

  std::vector<AnswerProbe>& page_calls() { return page_calls_; }

 private:
  enum class Reply { result, failure, stale_epoch, cancelled };

  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  void collect() {
    for (Json& message : channel_->take())
      log_.push_back(std::move(message));
  }

  void react(std::size_t position) {
    const Json& message = log_[position];
    const auto id = message["id"].get<std::uint64_t>();
    const auto epoch = message["epoch"].get<std::uint64_t>();
    if (message["method"] == "cancel") {
      ASSERT_EQ(id, 0u);
      ++cancels_;
      // The page ends every open request with the cancel error of its own epoch.
      while (!open_.empty())
        answer(open_.begin()->first, open_.begin()->second, Reply::cancelled);
      return;
    }
    ASSERT_TRUE(seen_.insert(id).second) << "id " << id << " handed over twice";
    position_[id] = position;
    unfinished_.insert(id);
    const double roll = std::uniform_real_distribution<>(0, 1)(random_);
    if (roll < 0.45)
      answer(id, epoch, Reply::result);
    else if (roll < 0.55)
      answer(id, epoch, Reply::failure);
    else if (roll < 0.65)
      answer(id, epoch, Reply::stale_epoch);
    else
      open_.emplace(id, epoch);
  }

  // A cancel message after the request's own: its cancel-all drained the request before this
  // answer could reach it.
  bool cancelled_since(std::uint64_t id) const {
    return std::any_of(log_.begin() + static_cast<std::ptrdiff_t>(position_.at(id)) + 1, log_.end(),
                       [](const Json& m) { return m["method"] == "cancel"; });
  }

  void answer(std::uint64_t id, std::uint64_t epoch, Reply reply) {
    open_.erase(id);
    collect();
    const bool drained = cancelled_since(id);
    auto& view = *app_.web_view("wallet");
    Json arguments = {{"id", id}, {"epoch", epoch}};
    switch (reply) {
      case Reply::result:
        arguments["result"] = "result-" + std::to_string(id);
        answered_with_result_[id] = !drained;
        break;
      case Reply::failure:
        arguments["failure"] = {{"code", 4100}, {"message", "failure-" + std::to_string(id)}};
        failed_.insert(id);
        break;
      case Reply::stale_epoch:
        arguments["epoch"] = epoch + 1;
        arguments["result"] = "stale";
        break;
      case Reply::cancelled:
        arguments["failure"] = {{"code", 4001}, {"message", "Wallet request cancelled."}};
        break;
    }
    page_calls_.push_back(app_.invoke(view, "wallet_result", arguments));
    page_calls_.push_back(app_.invoke(view, "wallet_finished", {{"id", id}}));
    unfinished_.erase(id);
  }

  TestApp& app_;
  std::shared_ptr<InboxChannel> channel_;
  std::mt19937 random_;
  std::vector<Json> log_;
  std::size_t cursor_ = 0;
  std::map<std::uint64_t, std::uint64_t> open_;  // id to the epoch it came with
  std::set<std::uint64_t> unfinished_;
  std::set<std::uint64_t> seen_;
  std::unordered_map<std::uint64_t, std::size_t> position_;
  std::unordered_map<std::uint64_t, bool> answered_with_result_;
  std::set<std::uint64_t> failed_;
  std::size_t cancels_ = 0;
  std::vector<AnswerProbe> page_calls_;
};

struct MarketRequest {
  std::string method;
  AnswerProbe answer;
};

std::string pick_method(std::mt19937& random) {
  const int roll = std::uniform_int_distribution<>(0, 99)(random);
  if (roll < 8)
    return "eth_chainId";
  if (roll < 9)
    return "kivo_navigate";
  if (roll < 10)
    return "kivo_disconnect";
  if (roll < 14)
    return "eth_requestAccounts";
  return "eth_blockNumber";
}

std::set<std::uint64_t> keys_of_pending(Broker& broker) {
  std::set<std::uint64_t> ids;
  for (const auto& entry : broker.lock_state()->pending_requests)
    ids.insert(entry.first);
  return ids;
}

std::set<std::uint64_t> in_flight(Broker& broker) {
  const auto& ids = broker.lock_state()->in_flight_ids;
  return {ids.begin(), ids.end()};
}

TEST(BrokerStress, EveryRequestIsAnsweredOnceAndTheBrokerAgreesWithThePage) {
  auto broker = std::make_shared<Broker>();
  TestApp app(wallet_app_spec(broker, std::make_shared<updates::Updates>()),
              {.workers = 4, .blocking_threads = 1});
  auto market = app.open_page("market", market_page());
  std::mt19937 random(4663);
  std::vector<MarketRequest> requests;
  auto send_request = [&](std::string method) {
    auto answer =
        app.invoke(*market, "wallet_request", {{"method", method}, {"params", Json::array()}});
    requests.push_back({std::move(method), std::move(answer)});
  };

  send_request("eth_accounts");
  app.run_until_idle();
  auto channel = std::make_shared<InboxChannel>();
  ScriptedWalletPage page(app, channel, 7);
  ASSERT_TRUE(wallet_ready(CommandCaller{app, app.web_view("wallet")}, *broker, channel));

  auto settle_and_compare = [&] {
    do {
      app.run_until_idle();
    } while (page.serve(/*settling=*/true));
    EXPECT_EQ(keys_of_pending(*broker), page.open_ids());
    EXPECT_EQ(in_flight(*broker), page.unfinished_ids());
  };

  for (int round = 1; round <= rounds; ++round) {
    const int burst = std::uniform_int_distribution<>(0, 8)(random);
    for (int i = 0; i < burst; ++i)
      send_request(pick_method(random));
    if (std::bernoulli_distribution(0.04)(random))
      page.page_calls().push_back(app.invoke(*app.web_view("wallet"), "wallet_cancel"));
    if (std::bernoulli_distribution(0.02)(random))
      cancel_pending_wallet_requests(*broker);  // as the market page's navigation does
    app.ui().run_pending();
    page.serve(/*settling=*/false);
    if (round % settle_every == 0)
      settle_and_compare();
  }
  settle_and_compare();
  page.answer_everything_open();
  settle_and_compare();

  EXPECT_TRUE(broker->lock_state()->pending_requests.empty());
  EXPECT_TRUE(broker->lock_state()->in_flight_ids.empty());
  EXPECT_GT(page.request_messages(), 2'000u);
  EXPECT_GT(page.cancel_messages(), 50u);

  std::map<std::string, int> outcomes;
  std::set<std::uint64_t> results_delivered;
  for (const MarketRequest& request : requests) {
    ASSERT_TRUE(request.answer.answered()) << request.method;
    if (request.method == "eth_chainId") {
      EXPECT_EQ(request.answer.value(), "0x1237");
      continue;
    }
    if (request.method == "kivo_navigate") {
      EXPECT_EQ(request.answer.value(), nullptr);
      continue;
    }
    if (request.answer.resolved()) {
      const std::string value = request.answer.value().get<std::string>();
      ASSERT_TRUE(value.starts_with("result-")) << value;
      const std::uint64_t id = std::stoull(value.substr(7));
      EXPECT_TRUE(page.result_may_arrive(id)) << "a cancelled request took its answer: " << id;
      EXPECT_TRUE(results_delivered.insert(id).second) << "result delivered twice: " << id;
      ++outcomes["result"];
      continue;
    }
    const Json error = request.answer.error();
    const std::string message = error["message"].get<std::string>();
    if (message.starts_with("failure-")) {
      EXPECT_EQ(error["code"], 4100);
      EXPECT_TRUE(page.failed(std::stoull(message.substr(8))));
      ++outcomes["failure"];
    } else if (error == cancel_error()) {
      ++outcomes["cancelled"];
    } else {
      EXPECT_EQ(error, refusal("Too many wallet requests."));
      ++outcomes["too many"];
    }
  }
  for (AnswerProbe& call : page.page_calls())
    EXPECT_EQ(call.value(), nullptr);
  EXPECT_GT(outcomes["result"], 500);
  EXPECT_GT(outcomes["failure"], 100);
  EXPECT_GT(outcomes["cancelled"], 500);
  EXPECT_GT(outcomes["too many"], 0);
}

}  // namespace
}  // namespace kivo::wallet::testing
