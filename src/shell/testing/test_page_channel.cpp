#include "shell/testing/test_page_channel.hpp"

#include <string>

namespace kivo::shell::testing {

nlohmann::json ChannelProbe::reference() const {
  return "__kivoChannel:" + std::to_string(record_->id);
}

std::vector<nlohmann::json> ChannelProbe::messages() const {
  std::lock_guard lock(record_->mutex);
  return record_->messages;
}

ShellResult<> TestPageChannel::send(const nlohmann::json& message) {
  if (auto allowed = failures_->check(WebViewOperation::channel_send, "PageChannel::send");
      !allowed)
    return allowed;
  if (!record_->page_alive.load())
    return shell_failure("the page of this channel is gone");
  std::lock_guard lock(record_->mutex);
  record_->messages.push_back(message);
  return {};
}

}  // namespace kivo::shell::testing
