// One page invocation of a native command, as the dispatch receives it after the shell has checked
// the compiled grants.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kivo::shell {

class App;
class WebView;

// A value already written as compact JSON text, handed to the page as written: an answer whose
// writer keeps its own key order travels this way.
struct JsonText {
  std::string text;
};

// Answers the page once. Moving it hands the duty on; an answer dropped unused is refused by the
// shell with its own text, so a page promise never hangs.
class Answer {
 public:
  // Receives the answer as JSON text.
  using Sink = std::function<void(bool resolved, std::string json_text)>;

  explicit Answer(Sink sink) : sink_(std::move(sink)) {}
  Answer(Answer&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Answer& operator=(Answer&&) = delete;
  Answer(const Answer&) = delete;
  ~Answer() {
    if (sink_)
      sink_(false, written("The command ended without an answer."));
  }

  void resolve(const nlohmann::json& value) && {
    std::exchange(sink_, nullptr)(true, written(value));
  }
  void resolve(JsonText value) && { std::exchange(sink_, nullptr)(true, std::move(value.text)); }
  void reject(const nlohmann::json& error) && {
    std::exchange(sink_, nullptr)(false, written(error));
  }

 private:
  static std::string written(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  Sink sink_;
};

struct Invocation {
  std::string command;
  std::shared_ptr<WebView> web_view;
  App* app = nullptr;
  // The arguments as the page sent them: normally an object, one value per key (a repeated key
  // keeps its last value).
  nlohmann::json arguments;
  Answer answer;
  // Why the shell could not read the page's arguments (too large, nested too deep, not JSON), in
  // which case `arguments` is null; empty when it could. The dispatch refuses such an invocation
  // at the first argument it decodes.
  std::string unreadable_arguments = {};
  // The arguments were larger than the shell reads (unreadable_arguments says so too). A command
  // whose own rules answer such a request refuses it with its own error.
  bool arguments_too_large = false;
};

// Given every invocation that passed the grants; false when the command is not one of ours, in
// which case the handler has left the invocation untouched and the shell refuses it as unknown.
using InvokeHandler = std::function<bool(Invocation&&)>;

}  // namespace kivo::shell
