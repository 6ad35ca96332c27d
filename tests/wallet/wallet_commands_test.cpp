// The wallet commands in the program's command table: their names and argument kinds. A refused
// argument is the shell's plain-text refusal, and the body does not run.
#include <chrono>

#include "wallet_fixture.hpp"

namespace kivo::wallet::testing {
namespace {

using namespace std::chrono_literals;

using WalletCommands = RegisteredWalletTest;

// The shell's own refusal of an argument is a plain string, where the commands' own refusals are
// objects with a code.
void expect_shell_refusal(const AnswerProbe& answer, const std::string& what) {
  // ASSERT stops the check when the answer was not rejected or is not a string, so the prefix test
  // only runs on a string error.
  ASSERT_TRUE(answer.rejected()) << what;
  const Json error = answer.error();
  ASSERT_TRUE(error.is_string()) << what << ": " << error.dump();
  EXPECT_TRUE(error.get<std::string>().starts_with("Invalid argument `")) << what << ": " << error;
}

// Command lookup is exact: a different case, a trailing space, a plural and a missing underscore
// are all unknown.
TEST_F(WalletCommands, NamesMatchExactly) {
  for (const char* name :
       {"Wallet_request", "wallet_request ", "wallet_requests", "walletrequest"}) {
    auto answer = app.call(*market, name, {{"method", "eth_chainId"}, {"params", Json::array()}});
    EXPECT_EQ(answer.error(), "Command " + std::string(name) + " not found.");
  }
}

// The refused cases are a fractional, negative or string id, a failure without a message, a
// fractional or 2147483648 code (one past the 32-bit maximum), an array failure, and a missing
// epoch.
TEST_F(WalletCommands, RefusedArgumentsLeaveTheWaitingRequestAlone) {
  const Json refused[] = {
      {{"id", 1.0}, {"epoch", 0}, {"result", "x"}},
      {{"id", -1}, {"epoch", 0}, {"result", "x"}},
      {{"id", "1"}, {"epoch", 0}, {"result", "x"}},
      {{"id", 1}, {"epoch", 0}, {"failure", {{"code", 4001}}}},
      {{"id", 1}, {"epoch", 0}, {"failure", {{"code", 4001.0}, {"message", "m"}}}},
      {{"id", 1}, {"epoch", 0}, {"failure", {{"code", 2147483648LL}, {"message", "m"}}}},
      {{"id", 1}, {"epoch", 0}, {"failure", Json::array({4001})}},
      {{"id", 1}, {"result", "x"}},
  };
  for (const Json& arguments : refused)
    expect_shell_refusal(wallet_call("wallet_result", arguments), arguments.dump());
  // None of the refused calls settles the waiting request. It stays pending until the clock
  // advances 180 seconds and then rejects with the cancel error.
  EXPECT_FALSE(first.answered());
  EXPECT_EQ(pending_count(), 1u);
  app.advance_by(180s);
  EXPECT_EQ(first.error(), cancel_error());
}

// Wrong argument types or missing keys are refused by the shell for every command.
TEST_F(WalletCommands, EveryCommandDecodesItsArgumentKinds) {
  struct Case {
    const char* command;
    Json arguments;
  };
  const Case refused[] = {
      {"wallet_finished", {{"id", "1"}}},
      {"wallet_finished", Json::object()},
      {"wallet_ready", {{"channel", "not a channel"}}},
      {"wallet_ready", Json::object()},
      {"wallet_session", {{"address", 5}, {"connected", true}}},
      {"wallet_session", {{"address", nullptr}}},
      {"wallet_session", {{"address", nullptr}, {"connected", 1}}},
      {"wallet_visible", {{"visible", "true"}}},
      {"wallet_visible", {{"visible", 1}}},
      {"wallet_visible", {{"visible", nullptr}}},
      {"wallet_protection", Json::object()},
      {"wallet_visit", {{"section", nullptr}}},
      {"wallet_visit", {{"section", Json::array({"rules"})}}},
  };
  for (const Case& c : refused)
    expect_shell_refusal(wallet_call(c.command, c.arguments), c.command + c.arguments.dump());

  expect_shell_refusal(app.call(*market, "wallet_request", {{"method", "eth_chainId"}}),
                       "params absent");
  expect_shell_refusal(
      app.call(*market, "wallet_request", {{"method", 5}, {"params", Json::array()}}),
      "method not a string");
  // Nothing reached a body.
  EXPECT_FALSE(broker->lock_state()->popover_visible);
  EXPECT_TRUE(market->scripts().empty());
  EXPECT_EQ(channel.messages().size(), 1u);
  EXPECT_EQ(in_flight_count(), 1u);
}

// Extra keys are ignored, and argumentless commands accept any object. The cancel rejects the
// waiting request, and a later request with an extra id key still answers.
TEST_F(WalletCommands, ExtraKeysAreIgnoredAndArgumentlessCommandsTakeAnyObject) {
  EXPECT_EQ(wallet_call("wallet_context", {{"anything", 1}}).value().dump(),
            R"({"active":true,"epoch":0})");
  EXPECT_EQ(
      wallet_call("wallet_session", {{"address", nullptr}, {"connected", false}, {"x", 1}}).value(),
      nullptr);
  // An absent address is none, as null is.
  EXPECT_EQ(wallet_call("wallet_session", {{"connected", true}}).value(), nullptr);
  EXPECT_EQ(wallet_call("wallet_cancel", {{"reason", "x"}}).value(), nullptr);
  EXPECT_EQ(first.error(), cancel_error());
  auto chain = app.call(*market, "wallet_request",
                        {{"method", "eth_chainId"}, {"params", Json::array()}, {"id", 9}});
  EXPECT_EQ(chain.value(), "0x1237");
}

}  // namespace
}  // namespace kivo::wallet::testing
