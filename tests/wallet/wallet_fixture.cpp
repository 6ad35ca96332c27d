/*
 * Assembles the wallet test harness: an app spec with the broker and update states and the
 * program's invoke handler, builders for the JSON the wallet page receives and the errors the
 * market page gets, and the WalletTest helpers. Requests enter through the market page.
 * register_wallet_page, wallet_call and answer_request act as the popover, which an earlier
 * forwarded request must already have opened.
 */
#include "wallet_fixture.hpp"

#include <kivo/build_settings.hpp>

#include "main/invoke_handler.hpp"

namespace kivo::wallet::testing {

shell::AppSpec wallet_app_spec(const std::shared_ptr<Broker>& broker,
                               const std::shared_ptr<updates::Updates>& updates) {
  shell::AppSpec spec;
  spec.states.add(broker);
  spec.states.add(updates);
  spec.invoke_handler = invoke_handler;
  return spec;
}

std::string market_page(std::string_view path) {
  return "https://" + std::string(build_settings::market_host) + std::string(path);
}

Json wallet_message(std::uint64_t id, std::uint64_t epoch, std::string method, Json params) {
  return {{"id", id}, {"epoch", epoch}, {"method", std::move(method)}, {"params", params}};
}

Json cancel_message(std::uint64_t epoch) {
  // Id 0 and the default empty params, so cancel_message(1) writes as
  // {"id":0,"epoch":1,"method":"cancel","params":[]}.
  return wallet_message(0, epoch, "cancel");
}

Json cancel_error() {
  return {{"code", 4001}, {"message", "Wallet request cancelled."}};
}

Json refusal(std::string_view message) {
  return {{"code", -32602}, {"message", message}};
}

// broker and updates are declared before app, so both exist when the spec is built from them.
WalletTest::WalletTest() : app(wallet_app_spec(broker, updates)) {
  market = app.open_page("market", market_page());
}

AnswerProbe WalletTest::request(std::string method, Json params) {
  return app.invoke(*market, "wallet_request",
                    {{"method", std::move(method)}, {"params", std::move(params)}});
}

AnswerProbe WalletTest::request_and_settle(std::string method, Json params) {
  auto probe = request(std::move(method), std::move(params));
  // The probe may still be unanswered afterwards when the request is waiting for the wallet page.
  app.run_until_idle();
  return probe;
}

ChannelProbe WalletTest::register_wallet_page() {
  auto view = popover();
  EXPECT_NE(view, nullptr) << "no wallet popover to register";
  auto channel = view->create_channel();
  auto answer = app.call(*view, "wallet_ready", {{"channel", channel.reference()}});
  EXPECT_EQ(answer.value(), nullptr);
  return channel;
}

AnswerProbe WalletTest::wallet_call(std::string command, Json arguments) {
  auto view = popover();
  EXPECT_NE(view, nullptr) << "no wallet popover to call from";
  return app.call(*view, std::move(command), std::move(arguments));
}

AnswerProbe WalletTest::answer_request(std::uint64_t id, std::uint64_t epoch, Json result,
                                       Json failure) {
  return wallet_call("wallet_result",
                     {{"id", id}, {"epoch", epoch}, {"result", result}, {"failure", failure}});
}

}  // namespace kivo::wallet::testing
