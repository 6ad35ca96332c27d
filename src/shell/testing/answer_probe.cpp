/*
 * Records the single answer a command invocation receives, so a test can read it after the program
 * answers. The sink and every copy of the probe share one Record behind a mutex, so the answer may
 * arrive from any thread at any time and the probe sees it once it has arrived. Readers copy the
 * outcome under the lock and then judge it, recording a test failure when the answer is missing or
 * of the wrong kind.
 */
#include "shell/testing/answer_probe.hpp"

#include <gtest/gtest.h>

namespace kivo::shell::testing {

AnswerProbe::AnswerProbe(std::string command) : record_(std::make_shared<Record>()) {
  record_->command = std::move(command);
}

Answer::Sink AnswerProbe::sink() const {
  return [record = record_](bool resolved, std::string json_text) {
    std::lock_guard lock(record->mutex);
    // The first answer stays; a second one only adds a test failure.
    if (record->outcome) {
      ADD_FAILURE() << "command " << record->command << " was answered twice; again with "
                    << json_text;
      return;
    }
    // Text that is not JSON is still recorded, with a discarded value, so the raw text can be
    // inspected.
    auto value = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
      ADD_FAILURE() << "command " << record->command
                    << " was answered with text that is not JSON: " << json_text;
    record->outcome = Outcome{resolved, std::move(json_text), std::move(value)};
  };
}

std::optional<AnswerProbe::Outcome> AnswerProbe::outcome() const {
  std::lock_guard lock(record_->mutex);
  return record_->outcome;
}

bool AnswerProbe::answered() const {
  return outcome().has_value();
}

bool AnswerProbe::resolved() const {
  auto answer = outcome();
  return answer && answer->resolved;
}

bool AnswerProbe::rejected() const {
  auto answer = outcome();
  return answer && !answer->resolved;
}

nlohmann::json AnswerProbe::value() const {
  auto answer = outcome();
  if (!answer) {
    ADD_FAILURE() << "command " << record_->command << " has not been answered";
    return nullptr;
  }
  if (!answer->resolved) {
    ADD_FAILURE() << "command " << record_->command << " was refused with " << answer->value.dump();
    return nullptr;
  }
  return answer->value;
}

std::string AnswerProbe::text() const {
  auto answer = outcome();
  if (!answer || !answer->resolved) {
    ADD_FAILURE() << "command " << record_->command << " did not resolve";
    return {};
  }
  return answer->text;
}

nlohmann::json AnswerProbe::error() const {
  auto answer = outcome();
  if (!answer) {
    ADD_FAILURE() << "command " << record_->command << " has not been answered";
    return nullptr;
  }
  if (answer->resolved) {
    ADD_FAILURE() << "command " << record_->command << " resolved with " << answer->value.dump();
    return nullptr;
  }
  return answer->value;
}

}  // namespace kivo::shell::testing
