// The dispatch over a table of test commands that use every argument kind, run on the in-process
// backend the way the shell runs it.
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command/command_definition.hpp"
#include "config/permissions.hpp"
#include "entry_log.hpp"
#include "main/command_table.hpp"
#include "main/invoke_handler.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::testing::TestApp;
using ::testing::HasSubstr;

// What the bodies saw; bodies of tasks write from workers.
using Recorder = shell::EntryLog<json>;

json optional_json(const std::optional<json>& value) {
  return value ? *value : json("<none>");
}

WalletResult<void> record_ids(const CommandCaller&, Recorder& recorder, std::uint64_t id,
                              std::uint64_t epoch, std::optional<json> result,
                              std::optional<WalletError> failure) {
  recorder.add({id, epoch, optional_json(result),
                failure ? json{failure->code, failure->message} : json("<none>")});
  return {};
}

WalletResult<void> record_session(const CommandCaller&, Recorder& recorder,
                                  std::optional<std::string> address, bool connected) {
  recorder.add({address ? json(*address) : json("<none>"), connected});
  return {};
}

// Takes only the state, and each call adds one "called" row, so the row count tells how many calls
// reached the body.
WalletResult<void> record_nothing(const CommandCaller&, Recorder& recorder) {
  recorder.add("called");
  return {};
}

// Echoes the decoded arguments back as the answer's value, which shows which of two repeated keys
// dispatch kept.
WalletResult<json> answer_method(const CommandCaller&, std::string method, json params) {
  return json{{"method", method}, {"params", params}};
}

// A body refusal carried as a wallet error record; AnswersABodyRefusalInItsOwnForm expects it
// written as an object with code -32602.
WalletResult<void> refuse_with_record(const CommandCaller&) {
  return std::unexpected(WalletError::make("Invalid address."));
}

// A body refusal as plain text, which the answer carries as that same string.
std::expected<void, std::string> refuse_with_text(const CommandCaller&) {
  return std::unexpected(std::string("Invalid metric"));
}

// Fails with the cancelled error when the channel does not take the message.
WalletResult<void> send_hello(const CommandCaller&, std::shared_ptr<shell::PageChannel> channel) {
  if (!channel->send(R"("hello")"))
    return std::unexpected(wallet_cancelled_error());
  return {};
}

// A task body that waits one second on the runtime's clock before recording, so a test sees no
// answer until advance_by moves that clock.
shell::Task<WalletResult<void>> store_later(const CommandCaller& caller, Recorder& recorder,
                                            std::string key, std::string value) {
  co_await caller.app.runtime().sleep_for(1s);
  recorder.add({key, value});
  co_return WalletResult<void>{};
}

// Records "started" before waiting, so a row count taken after run_until_idle shows how many
// bodies began before any finished.
shell::Task<WalletResult<std::string>> read_later(const CommandCaller& caller, Recorder& recorder,
                                                  std::string key) {
  recorder.add({"started", key});
  co_await caller.app.runtime().sleep_for(1s);
  co_return "value of " + key;
}

// A static local, built on the first call and kept for the process. Each entry gives the command's
// name, the state it takes by name, and each argument by name and kind, in the order of the body's
// parameters after the caller.
const std::vector<CommandEntry>& test_table() {
  static const std::vector<CommandEntry> table = {
      ui_command<record_ids>("record_ids", state<Recorder>("recorder"),
                             argument<argument_kinds::U64>("id"),
                             argument<argument_kinds::U64>("epoch"),
                             argument<argument_kinds::OptionalAnyJson>("result"),
                             argument<argument_kinds::OptionalWalletError>("failure")),
      ui_command<record_session>("record_session", state<Recorder>("recorder"),
                                 argument<argument_kinds::OptionalString>("address"),
                                 argument<argument_kinds::Boolean>("connected")),
      ui_command<record_nothing>("record_nothing", state<Recorder>("recorder")),
      ui_command<answer_method>("answer_method", argument<argument_kinds::String>("method"),
                                argument<argument_kinds::AnyJson>("params")),
      ui_command<refuse_with_record>("refuse_with_record"),
      ui_command<refuse_with_text>("refuse_with_text"),
      ui_command<send_hello>("send_hello", argument<argument_kinds::PageChannel>("channel")),
      task_command<store_later>("store_later", state<Recorder>("recorder"),
                                argument<argument_kinds::String>("key"),
                                argument<argument_kinds::String>("value")),
      task_command<read_later>("read_later", state<Recorder>("recorder"),
                               argument<argument_kinds::String>("key")),
  };
  return table;
}

class CommandDispatch : public ::testing::Test {
 public:
  // Every app built from this spec hands each invocation to the test table; with with_recorder
  // false no Recorder is added, so commands that need one are refused.
  static shell::AppSpec spec(bool with_recorder = true) {
    shell::AppSpec spec;
    if (with_recorder)
      spec.states.add(std::make_shared<Recorder>());
    spec.invoke_handler = [](shell::Invocation&& invocation) {
      return dispatch_invocation(test_table(), std::move(invocation));
    };
    return spec;
  }

 protected:
  // Members initialize in declaration order: app first, then page opened on it, then recorder
  // taken from its states, so moving app below either would use it before it exists.
  TestApp app{spec()};
  std::shared_ptr<shell::testing::TestWebView> page =
      app.open_page("wallet", "kivo://localhost/wallet.html");
  Recorder& recorder = app.state<Recorder>();
};

// The dispatch handles exactly the commands that the configuration grants and declares.
TEST(CommandTable, NamesTheConfigurationsOwnCommandsOnceEach) {
  // Multisets, so a name listed twice on either side makes the two unequal.
  std::multiset<std::string_view> table_names;
  for (const auto& entry : command_table())
    table_names.insert(entry.name);
  const std::multiset<std::string_view> configured(config::own_commands.begin(),
                                                   config::own_commands.end());
  EXPECT_EQ(table_names, configured);
}

TEST_F(CommandDispatch, MatchesWholeNamesExactly) {
  // One accepted call; each near miss below is refused without running the body, which the count
  // of 1 at the end confirms.
  EXPECT_TRUE(app.call(*page, "record_nothing").resolved());
  for (std::string name : {"Record_nothing", "record_nothing ", "record_nothings", "record_noth",
                           " record_nothing", "RECORD_NOTHING", ""}) {
    auto answer = app.call(*page, name);
    EXPECT_EQ(answer.error(), "Command " + name + " not found.") << name;
  }
  EXPECT_EQ(recorder.read().size(), 1u);
}

TEST_F(CommandDispatch, ReadsUnsignedIntegersOnlyFromPlainJsonIntegers) {
  struct Case {
    std::string arguments;
    bool accepted;
  };
  // Accepted are plain integers up to the largest u64; refused are a float, a negative, an
  // exponent form, one past the maximum, a string, null and a missing key.
  for (const auto& [arguments, accepted] : std::vector<Case>{
           {R"({"id": 7, "epoch": 0})", true},
           {R"({"id": 18446744073709551615, "epoch": 1})", true},
           {R"({"id": 7.0, "epoch": 1})", false},
           {R"({"id": -1, "epoch": 1})", false},
           {R"({"id": 1e2, "epoch": 1})", false},
           {R"({"id": 18446744073709551616, "epoch": 1})", false},
           {R"({"id": "7", "epoch": 1})", false},
           {R"({"id": null, "epoch": 1})", false},
           {R"({"epoch": 1})", false},
       }) {
    // Taken for each case, so each case checks only the row it adds.
    auto before = recorder.read().size();
    auto answer = app.invoke_text(*page, "record_ids", arguments);
    if (accepted) {
      EXPECT_EQ(answer.value(), nullptr) << arguments;
      EXPECT_EQ(recorder.read().size(), before + 1) << arguments;
    } else {
      EXPECT_THAT(answer.error().get<std::string>(),
                  HasSubstr("Invalid argument `id` of command record_ids"))
          << arguments;
      EXPECT_EQ(recorder.read().size(), before) << "the body ran for " << arguments;
    }
  }
  // Row 1 comes from the second case, showing the largest u64 kept exactly through dispatch.
  EXPECT_EQ(recorder.read().at(1).at(0), json(18446744073709551615u));
}

// Each reason names the argument, the command and the expected kind; with epoch absent the text
// reports the missing field.
TEST_F(CommandDispatch, NamesTheReasonOfARefusal) {
  EXPECT_EQ(app.invoke_text(*page, "record_ids", R"({"id": 7.0, "epoch": 1})").error(),
            "Invalid argument `id` of command record_ids: invalid type: floating point, "
            "expected u64");
  EXPECT_EQ(app.invoke_text(*page, "record_ids", R"({"id": -1, "epoch": 1})").error(),
            "Invalid argument `id` of command record_ids: invalid value: integer `-1`, "
            "expected u64");
  EXPECT_EQ(app.invoke_text(*page, "record_ids", R"({"id": 1})").error(),
            "Invalid argument `epoch` of command record_ids: missing field `epoch`");
}

// An absent key and an explicit null both reach the body as none, while [null] is a present result
// and [4100, "Log in."] becomes a failure record; a failure with only a code is refused.
TEST_F(CommandDispatch, GivesOptionalArgumentsNoneForAnAbsentKeyOrNull) {
  app.invoke_text(*page, "record_ids", R"({"id": 1, "epoch": 2, "result": null})");
  app.invoke_text(*page, "record_ids", R"({"id": 1, "epoch": 2, "failure": null})");
  app.invoke_text(*page, "record_ids",
                  R"({"id": 1, "epoch": 2, "result": [null], "failure": [4100, "Log in."]})");
  EXPECT_EQ(recorder.read(), (std::vector<json>{{1, 2, "<none>", "<none>"},
                                                {1, 2, "<none>", "<none>"},
                                                {1, 2, {nullptr}, {4100, "Log in."}}}));
  EXPECT_THAT(app.invoke_text(*page, "record_ids", R"({"id": 1, "epoch": 2, "failure": [4001]})")
                  .error()
                  .get<std::string>(),
              HasSubstr("Invalid argument `failure` of command record_ids"));
}

// address is optional but connected is required and must be a JSON boolean.
TEST_F(CommandDispatch, ReadsOptionalStringsAndBooleansStrictly) {
  EXPECT_TRUE(app.invoke_text(*page, "record_session", R"({"address": null, "connected": false})")
                  .resolved());
  EXPECT_TRUE(app.invoke_text(*page, "record_session", R"({"connected": true})").resolved());
  EXPECT_TRUE(app.invoke_text(*page, "record_session", R"({"address": "0xab", "connected": true})")
                  .resolved());
  EXPECT_EQ(recorder.read(),
            (std::vector<json>{{"<none>", false}, {"<none>", true}, {"0xab", true}}));

  for (std::string refused :
       {R"({"address": 5, "connected": true})", R"({"address": "0xab"})",
        R"({"connected": "true"})", R"({"connected": 1})", R"({"connected": null})"}) {
    EXPECT_TRUE(app.invoke_text(*page, "record_session", refused).error().is_string()) << refused;
  }
  // None of the five refused texts added a row, so the count stays at the three accepted calls.
  EXPECT_EQ(recorder.read().size(), 3u);
}

// "extra" names no argument and is ignored; the later "method" replaces the earlier one, so the
// answer shows "b".
TEST_F(CommandDispatch, IgnoresUnnamedKeysAndTakesTheLastOfARepeatedKey) {
  auto answer = app.invoke_text(*page, "answer_method",
                                R"({"method": "a", "extra": 1, "params": null, "method": "b"})");
  EXPECT_EQ(answer.value(), (json{{"method", "b"}, {"params", nullptr}}));
  // params is AnyJson rather than optional, so an absent key is refused even though an explicit
  // null is accepted.
  EXPECT_TRUE(app.invoke_text(*page, "answer_method", R"({"method": "a"})").error().is_string())
      << "a present key is required for any JSON";
}

// When no argument is read, even an array, a string or binary arguments are accepted.
TEST_F(CommandDispatch, CommandsWithoutArgumentsAcceptAnyArguments) {
  for (json arguments : {json::object(), json{{"anything", 1}}, json::array(), json("text"),
                         json::binary({1, 2, 3})}) {
    EXPECT_EQ(app.invoke(*page, "record_nothing", arguments).value(), nullptr) << arguments;
  }
}

// Only a command that reads an argument needs an object, and the error names the argument being
// read, here method.
TEST_F(CommandDispatch, RefusesArgumentsThatAreNoObjectWhenItReadsAnArgument) {
  for (json arguments : {json::array({"a", nullptr}), json("text"), json::binary({1, 2})}) {
    EXPECT_EQ(app.invoke(*page, "answer_method", arguments).error(),
              "Invalid argument `method` of command answer_method: the arguments are not a JSON "
              "object");
  }
}

TEST_F(CommandDispatch, AnswersABodyRefusalInItsOwnForm) {
  auto record = app.invoke(*page, "refuse_with_record").error();
  EXPECT_EQ(record.dump(), R"({"code":-32602,"message":"Invalid address."})");
  EXPECT_EQ(app.invoke(*page, "refuse_with_text").error(), "Invalid metric");
}

// bare has no Recorder, and a UI command and a task command are both refused with the same message
// naming the missing state.
TEST_F(CommandDispatch, RefusesWhenTheStateIsNotRegistered) {
  TestApp bare(spec(false));
  auto view = bare.open_page("wallet", "kivo://localhost/wallet.html");
  EXPECT_EQ(bare.invoke(*view, "record_nothing").error(),
            "Command record_nothing needs the state `recorder`, which is not registered");
  EXPECT_EQ(bare.call(*view, "store_later", {{"key", "k"}, {"value", "v"}}).error(),
            "Command store_later needs the state `recorder`, which is not registered");
}

// A reference made by the invoking page becomes a channel that delivers the message; another
// page's reference, an unknown number, plain text and a number are each refused.
TEST_F(CommandDispatch, TurnsAChannelReferenceOfTheInvokingPageIntoAChannel) {
  auto channel = page->create_channel();
  EXPECT_EQ(app.invoke(*page, "send_hello", {{"channel", channel.reference()}}).value(), nullptr);
  EXPECT_EQ(channel.messages(), std::vector<json>{"hello"});

  auto other = app.open_page("market", "https://127.0.0.10/market");
  for (json reference :
       {other->create_channel().reference(), json("__kivoChannel:99"), json("channel"), json(1)}) {
    EXPECT_THAT(
        app.invoke(*page, "send_hello", {{"channel", reference}}).error().get<std::string>(),
        HasSubstr("Invalid argument `channel` of command send_hello"))
        << reference;
  }
}

// Holds a worker until release counts down, so with one worker no other task can start meanwhile.
shell::Task<> occupy_worker(std::latch& release) {
  release.wait();
  co_return;
}

TEST(CommandDispatchTasks, DecodeInsideTheTaskAndAnswerFromIt) {
  // One worker and one blocking thread, so occupy_worker keeps every other task from running.
  TestApp app(CommandDispatch::spec(), {.workers = 1, .blocking_threads = 1});
  auto page = app.open_page("wallet", "kivo://localhost/wallet.html");
  std::latch release(1);
  app.runtime().start_task(occupy_worker(release));

  // The missing value is not refused at once: decoding happens inside the task, so no answer comes
  // until the worker is freed and the task runs.
  auto refused = app.invoke(*page, "store_later", {{"key", "k"}});
  EXPECT_FALSE(refused.answered()) << "refused before its task ran";
  release.count_down();
  app.run_until_idle();
  EXPECT_EQ(refused.error(),
            "Invalid argument `value` of command store_later: missing field `value`");

  // With every argument present, run_until_idle leaves the body parked in sleep_for; only
  // advance_by(1s) lets it record and answer.
  auto stored = app.invoke(*page, "store_later", {{"key", "k"}, {"value", "v"}});
  app.run_until_idle();
  EXPECT_FALSE(stored.answered()) << "the body is still waiting";
  app.advance_by(1s);
  EXPECT_EQ(stored.value(), nullptr);
  EXPECT_EQ(app.state<Recorder>().read(), (std::vector<json>{{"k", "v"}}));
}

TEST(CommandDispatchTasks, StartEveryInvocationAtOnceAndAnswerEachOnce) {
  TestApp app(CommandDispatch::spec());
  auto page = app.open_page("wallet", "kivo://localhost/wallet.html");
  // Both invocations start and record "started" before the clock moves, and each answer carries
  // its own key.
  auto first = app.invoke(*page, "read_later", {{"key", "a"}});
  auto second = app.invoke(*page, "read_later", {{"key", "b"}});
  app.run_until_idle();
  EXPECT_EQ(app.state<Recorder>().read().size(), 2u) << "both bodies run at the same time";
  app.advance_by(1s);
  EXPECT_EQ(first.value(), "value of a");
  EXPECT_EQ(second.value(), "value of b");
}

TEST(CommandDispatchTasks, AnUnfinishedTaskIsAnsweredByTheShellWhenTheRunTimeEnds) {
  // Declared outside the scope so the probe outlives app; destroying app with the task still
  // sleeping makes the shell answer the call with an error.
  std::optional<shell::testing::AnswerProbe> pending;
  {
    TestApp app(CommandDispatch::spec());
    auto page = app.open_page("wallet", "kivo://localhost/wallet.html");
    pending = app.call(*page, "read_later", {{"key", "a"}});
    EXPECT_FALSE(pending->answered());
  }
  EXPECT_EQ(pending->error(), "The command ended without an answer.");
}

}  // namespace
}  // namespace kivo
