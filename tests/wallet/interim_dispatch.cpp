// Stand-in for the program's dispatch until it lands; to be replaced.
#include "interim_dispatch.hpp"

#include "shell/runtime/runtime.hpp"
#include "wallet/popover_commands.hpp"
#include "wallet/wallet_replies.hpp"
#include "wallet/wallet_request.hpp"

namespace kivo::wallet::testing {
namespace {

// Settles the invocation's answer from a value-returning command. A value resolves it, and an
// error rejects it with the error's JSON form. Both calls are made on the answer as an rvalue.
void answer(shell::Answer& answer, WalletResult<json::Value> result) {
  if (result)
    std::move(answer).resolve(std::move(*result));
  else
    std::move(answer).reject(std::move(result.error()).to_value());
}
// A successful void result resolves with JSON null by going through the value overload. An error
// is moved into that overload unchanged, so both kinds of command reject the same way.
void answer(shell::Answer& a, WalletResult<void> result) {
  if (result)
    answer(a, WalletResult<json::Value>(nullptr));
  else
    answer(a, WalletResult<json::Value>(std::unexpected(std::move(result.error()))));
}

// Awaits an asynchronous command body and then answers with its result. The invocation is taken by
// value, so it lives in the coroutine frame until the body finishes and the answer is sent.
template <class T>
shell::Task<> run(shell::Invocation invocation, shell::Task<WalletResult<T>> body) {
  auto result = co_await std::move(body);
  answer(invocation.answer, std::move(result));
}

}  // namespace

// Matches the command name exactly and returns false for any other name, leaving that invocation
// unanswered. The first five commands start a task on the runtime and return before it answers.
// The rest answer synchronously before returning true.
bool interim_invoke_handler(shell::Invocation&& in) {
  auto& app = *in.app;
  auto& args = in.arguments;
  auto& broker = app.state<Broker>();
  // The name and the web view are copied out first because the task branches move the whole
  // invocation into run.
  const std::string c = in.command;
  auto view = in.web_view;
  if (c == "wallet_request") {
    // The body is built while args, which refers into the invocation, is still intact; only then
    // is the invocation moved into run.
    auto body =
        wallet_request(app, view, broker, args.at("method").get<std::string>(), args.at("params"));
    app.runtime().start_task(run(std::move(in), std::move(body)));
  } else if (c == "wallet_visible") {
    auto body = wallet_visible(app, view, args.at("visible").get<bool>());
    app.runtime().start_task(run(std::move(in), std::move(body)));
  } else if (c == "wallet_protection") {
    auto body = wallet_protection(app, view, args.at("protected").get<bool>());
    app.runtime().start_task(run(std::move(in), std::move(body)));
  } else if (c == "wallet_visit") {
    auto body = wallet_visit(app, view, args.at("section").get<std::string>());
    app.runtime().start_task(run(std::move(in), std::move(body)));
  } else if (c == "wallet_context") {
    auto body = wallet_context(app, view, broker);
    app.runtime().start_task(run(std::move(in), std::move(body)));
  } else if (c == "wallet_ready") {
    // The channel is resolved through the view from its argument and passed to wallet_ready along
    // with the view and broker.
    auto channel = view->channel_from_argument(args.at("channel"));
    answer(in.answer, wallet_ready(app, *view, broker, *channel));
  } else if (c == "wallet_result") {
    // A missing result key and an explicit null both leave the optional empty, so the resolver
    // cannot tell them apart.
    std::optional<json::Value> result;
    if (args.contains("result") && !args["result"].is_null())
      result = args["result"];
    // The failure argument is passed as a pointer that is null when the key is absent. The decoded
    // failure then goes to the resolver together with the result, id and epoch.
    auto failure = deserialize_wallet_error(args.contains("failure") ? &args["failure"] : nullptr);
    answer(in.answer,
           resolve_wallet_request(app, *view, broker, args.at("id").get<std::uint64_t>(),
                                  args.at("epoch").get<std::uint64_t>(), result, *failure));
  } else if (c == "wallet_finished") {
    answer(in.answer, wallet_finished(app, *view, broker, args.at("id").get<std::uint64_t>()));
  } else if (c == "wallet_cancel") {
    answer(in.answer, wallet_cancel(app, *view, broker));
  } else if (c == "wallet_session") {
    // A null address becomes an empty optional; anything else is read as a string.
    std::optional<std::string> address;
    if (!args.at("address").is_null())
      address = args["address"].get<std::string>();
    answer(in.answer, wallet_session(app, *view, address, args.at("connected").get<bool>()));
  } else {
    return false;
  }
  return true;
}

}  // namespace kivo::wallet::testing
