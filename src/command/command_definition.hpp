// How one command of the table is declared and run. An entry names the command, its shared state
// and arguments in decoding order, whether it runs on the UI thread or as a task, and its body:
//
//   ui_command<desktop_metrics>("desktop_metrics", state<Metrics>("metrics"),
//                               argument<SampleArgument>("sample"))
//
// A UI-thread body is `std::expected<T, E> body(const CommandCaller&, State&, Args...)`, a task
// body returns `shell::Task<std::expected<T, E>>`; T is void or convertible to JSON, E is
// WalletError or the plain text of a command that refuses with text; an answer that keeps its own
// key order is given as shell::JsonText. A staged command has two bodies: its start runs on the UI
// thread and gives either the outcome or what its task goes on with
// (`Staged<std::expected<T, E>, Rest>`), its finish is a task body given that Rest. Bodies never
// answer the invocation: the dispatch answers exactly once, with the body's outcome or with the
// shell's refusal when a state is missing or an argument does not decode (no body then runs).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "command/argument_kinds.hpp"
#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "shell/runtime/runtime.hpp"

namespace kivo {

struct CommandEntry {
  std::string_view name;
  // Takes the invocation over and answers it exactly once, now or from a task.
  std::function<void(shell::Invocation&&)> run;
};

// What the start of a staged command gives: the outcome when it settled the command, else what
// its task goes on with.
template <class Outcome, class Rest>
using Staged = std::variant<Outcome, Rest>;

template <class State>
struct StateArgument {
  std::string_view name;
};

template <class Kind>
struct Argument {
  std::string_view name;
};

template <class State>
constexpr StateArgument<State> state(std::string_view name) {
  return {name};
}

template <class Kind>
constexpr Argument<Kind> argument(std::string_view name) {
  return {name};
}

namespace command_detail {

struct DecodeContext {
  std::string_view command;
  const shell::Invocation& invocation;
};

std::string invalid_argument(std::string_view command, std::string_view argument,
                             std::string_view reason);
std::string missing_state(std::string_view command, std::string_view state);
// The value under the key, none when absent, or the refusal when the arguments could not be read
// or are no object.
Decoded<const nlohmann::json*> argument_value(const shell::Invocation& invocation,
                                              std::string_view key);

template <class State>
Decoded<std::reference_wrapper<State>> resolve(const DecodeContext& context,
                                               const StateArgument<State>& descriptor) {
  State* found = context.invocation.app->states().template find<State>();
  if (found == nullptr)
    return std::unexpected(missing_state(context.command, descriptor.name));
  return std::ref(*found);
}

template <class Kind>
Decoded<typename Kind::Value> resolve(const DecodeContext& context,
                                      const Argument<Kind>& descriptor) {
  auto refuse = [&](std::string_view reason) {
    return std::unexpected(invalid_argument(context.command, descriptor.name, reason));
  };
  auto value = argument_value(context.invocation, descriptor.name);
  if (!value)
    return refuse(value.error());
  auto decoded = [&]() -> Decoded<typename Kind::Value> {
    if constexpr (Kind::optional) {
      return Kind::decode(*value, *context.invocation.web_view);
    } else {
      if (*value == nullptr)
        return std::unexpected(missing_field(descriptor.name));
      return Kind::decode(**value, *context.invocation.web_view);
    }
  }();
  if (!decoded)
    return refuse(decoded.error());
  return decoded;
}

template <class Descriptor>
using ResolvedType = typename decltype(resolve(std::declval<const DecodeContext&>(),
                                               std::declval<const Descriptor&>()))::value_type;

// Resolves every descriptor in order and stops at the first refusal.
template <class... Descriptors>
Decoded<std::tuple<ResolvedType<Descriptors>...>> resolve_all(const DecodeContext& context,
                                                              const Descriptors&... descriptors) {
  std::tuple<std::optional<ResolvedType<Descriptors>>...> slots;
  std::optional<std::string> refusal;
  auto step = [&](auto& slot, const auto& descriptor) {
    if (refusal)
      return;
    auto resolved = resolve(context, descriptor);
    if (resolved)
      slot.emplace(std::move(*resolved));
    else
      refusal = std::move(resolved.error());
  };
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    (step(std::get<Index>(slots), descriptors), ...);
  }
  (std::index_sequence_for<Descriptors...>{});
  if (refusal)
    return std::unexpected(std::move(*refusal));
  return std::apply(
      [](auto&... slot) { return std::tuple<ResolvedType<Descriptors>...>(std::move(*slot)...); },
      slots);
}

inline nlohmann::json refusal_value(WalletError error) {
  return std::move(error).to_value();
}

inline nlohmann::json refusal_value(std::string text) {
  return text;
}

template <class T, class E>
void answer_with(shell::Answer answer, std::expected<T, E> outcome) {
  if (!outcome) {
    std::move(answer).reject(refusal_value(std::move(outcome.error())));
  } else if constexpr (std::is_void_v<T>) {
    std::move(answer).resolve(nullptr);
  } else if constexpr (std::is_same_v<T, shell::JsonText>) {
    std::move(answer).resolve(std::move(*outcome));
  } else {
    std::move(answer).resolve(nlohmann::json(std::move(*outcome)));
  }
}

template <auto Body>
auto call_body(const CommandCaller& caller, auto& values) {
  return std::apply([&](auto&... value) { return Body(caller, std::move(value)...); }, values);
}

template <class Kind>
constexpr bool needs_ui_thread(const Argument<Kind>&) {
  if constexpr (requires { Kind::needs_ui_thread; })
    return Kind::needs_ui_thread;
  return false;
}

template <class State>
constexpr bool needs_ui_thread(const StateArgument<State>&) {
  return false;
}

template <auto Body, class... Descriptors>
void run_on_ui_thread(std::string_view command, shell::Invocation& invocation,
                      const Descriptors&... descriptors) {
  auto values = resolve_all(DecodeContext{command, invocation}, descriptors...);
  if (!values) {
    std::move(invocation.answer).reject(std::move(values.error()));
    return;
  }
  CommandCaller caller{*invocation.app, invocation.web_view};
  answer_with(std::move(invocation.answer), call_body<Body>(caller, *values));
}

// Nothing is checked before the task starts: even bad arguments are refused from the task.
template <auto Body, class... Descriptors>
shell::Task<> run_as_task(std::string_view command, shell::Invocation invocation,
                          Descriptors... descriptors) {
  auto values = resolve_all(DecodeContext{command, invocation}, descriptors...);
  if (!values) {
    std::move(invocation.answer).reject(std::move(values.error()));
    co_return;
  }
  CommandCaller caller{*invocation.app, invocation.web_view};
  answer_with(std::move(invocation.answer), co_await call_body<Body>(caller, *values));
}

template <auto Finish, class Rest>
shell::Task<> finish_staged(shell::Invocation invocation, Rest rest) {
  CommandCaller caller{*invocation.app, invocation.web_view};
  answer_with(std::move(invocation.answer), co_await Finish(caller, std::move(rest)));
}

template <auto Start, auto Finish, class... Descriptors>
void run_staged(std::string_view command, shell::Invocation& invocation,
                const Descriptors&... descriptors) {
  auto values = resolve_all(DecodeContext{command, invocation}, descriptors...);
  if (!values) {
    std::move(invocation.answer).reject(std::move(values.error()));
    return;
  }
  CommandCaller caller{*invocation.app, invocation.web_view};
  auto started = call_body<Start>(caller, *values);
  if (started.index() == 0) {
    answer_with(std::move(invocation.answer), std::get<0>(std::move(started)));
    return;
  }
  shell::Runtime& runtime = invocation.app->runtime();
  runtime.start_task(finish_staged<Finish>(std::move(invocation), std::get<1>(std::move(started))));
}

}  // namespace command_detail

// A command whose body finishes at once, run on the UI thread before the dispatch returns.
template <auto Body, class... Descriptors>
CommandEntry ui_command(std::string_view name, Descriptors... descriptors) {
  return {name, [name, descriptors...](shell::Invocation&& invocation) {
            command_detail::run_on_ui_thread<Body>(name, invocation, descriptors...);
          }};
}

// A command whose body waits, run as a detached task on the run time.
template <auto Body, class... Descriptors>
CommandEntry task_command(std::string_view name, Descriptors... descriptors) {
  static_assert((!command_detail::needs_ui_thread(descriptors) && ...),
                "an argument kind that needs the UI thread belongs to a UI-thread command");
  return {name, [name, descriptors...](shell::Invocation&& invocation) {
            shell::Runtime& runtime = invocation.app->runtime();
            runtime.start_task(
                command_detail::run_as_task<Body>(name, std::move(invocation), descriptors...));
          }};
}

// A task whose first steps run on the UI thread where the invocation arrives, so a command that
// those steps settle is answered without a hand-over to a worker and back; only what waits runs
// on the run time.
template <auto Start, auto Finish, class... Descriptors>
CommandEntry staged_command(std::string_view name, Descriptors... descriptors) {
  return {name, [name, descriptors...](shell::Invocation&& invocation) {
            command_detail::run_staged<Start, Finish>(name, invocation, descriptors...);
          }};
}

// A command whose page may send more than the shell reads: such an invocation is refused by the
// command's own rules, on the UI thread where it arrives, instead of with the shell's text. The
// refusal is `std::expected<void, E> refuse(const CommandCaller&)`.
template <auto Refuse>
CommandEntry refusing_too_large(CommandEntry entry) {
  return {entry.name, [run = std::move(entry.run)](shell::Invocation&& invocation) {
            if (!invocation.arguments_too_large) {
              run(std::move(invocation));
              return;
            }
            CommandCaller caller{*invocation.app, invocation.web_view};
            command_detail::answer_with(std::move(invocation.answer), Refuse(caller));
          }};
}

}  // namespace kivo
