/*
 * Queues each sent message, parsed as JSON, under a mutex; take hands the whole queue over and
 * leaves it empty.
 */
#include "shell/testing/inbox_channel.hpp"

#include <utility>

namespace kivo::shell::testing {

ShellResult<> InboxChannel::send(std::string_view json_text) {
  auto message = nlohmann::json::parse(json_text);
  std::lock_guard lock(mutex_);
  inbox_.push_back(std::move(message));
  return {};
}

std::vector<nlohmann::json> InboxChannel::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(inbox_, {});
}

}  // namespace kivo::shell::testing
