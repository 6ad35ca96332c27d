// The program's wallet on the in-process backend: a market window with its market page, the
// broker and update state registered, and helpers that play the wallet page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/testing/test_app.hpp"
#include "updates/updates.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet::testing {

using shell::testing::AnswerProbe;
using shell::testing::ChannelProbe;
using shell::testing::TestApp;
using shell::testing::TestWebView;
using shell::testing::TestWindow;
using Json = nlohmann::json;

// The address of the market page every test starts on.
std::string market_page(std::string_view path = "/market");
inline constexpr std::string_view wallet_page_url = "kivo://localhost/wallet.html";

shell::AppSpec wallet_app_spec(const std::shared_ptr<Broker>& broker,
                               const std::shared_ptr<updates::Updates>& updates);

// A WalletMessage and the cancel message as the wallet page receives them.
Json wallet_message(std::uint64_t id, std::uint64_t epoch, std::string method,
                    Json params = Json::array());
Json cancel_message(std::uint64_t epoch);

Json cancel_error();
Json refusal(std::string_view message);

class WalletTest : public ::testing::Test {
 protected:
  WalletTest();

  // The market page asks for a wallet request; the answer comes as the program gives it.
  AnswerProbe request(std::string method, Json params = Json::array());
  AnswerProbe request_and_settle(std::string method, Json params = Json::array());

  // The popover's first load has run: the wallet page registers a fresh channel.
  ChannelProbe register_wallet_page();
  // The wallet page's commands, answered at once on the UI thread.
  AnswerProbe wallet_call(std::string command, Json arguments = Json::object());
  AnswerProbe answer_request(std::uint64_t id, std::uint64_t epoch, Json result,
                             Json failure = nullptr);

  std::shared_ptr<TestWebView> popover() { return app.web_view("wallet"); }
  std::shared_ptr<TestWindow> market_window() { return app.window("market"); }
  std::size_t pending_count() { return broker->lock_state()->pending_requests.size(); }
  std::size_t in_flight_count() { return broker->lock_state()->in_flight_ids.size(); }

  std::shared_ptr<Broker> broker = std::make_shared<Broker>();
  std::shared_ptr<updates::Updates> updates = std::make_shared<updates::Updates>();
  TestApp app;
  std::shared_ptr<TestWebView> market;
};

// A registered wallet page with request 1 (eth_accounts, epoch 0) waiting for its answer.
class RegisteredWalletTest : public WalletTest {
 protected:
  void SetUp() override {
    first = request_and_settle("eth_accounts");
    channel = register_wallet_page();
  }

  AnswerProbe first{"wallet_request"};
  ChannelProbe channel{nullptr};
};

}  // namespace kivo::wallet::testing
