// What the page received for one invocation. An invocation answered twice is a test failure at the
// moment of the second answer.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/invocation.hpp"

namespace kivo::shell::testing {

class AnswerProbe {
 public:
  explicit AnswerProbe(std::string command);

  // The sink of the invocation's answer handle.
  Answer::Sink sink() const;

  bool answered() const;
  bool resolved() const;
  bool rejected() const;
  // The value the page's promise resolved with; a test failure (and null) when it did not resolve.
  nlohmann::json value() const;
  // The value the page's promise was rejected with; a test failure (and null) when it was not.
  nlohmann::json error() const;
  // The resolved value as the page received its JSON text, key order included; a test failure
  // (and an empty text) when it did not resolve.
  std::string text() const;

 private:
  struct Outcome {
    bool resolved;
    std::string text;
    nlohmann::json value;
  };
  struct Record {
    std::string command;
    std::mutex mutex;
    std::optional<Outcome> outcome;
  };

  std::optional<Outcome> outcome() const;

  std::shared_ptr<Record> record_;
};

}  // namespace kivo::shell::testing
