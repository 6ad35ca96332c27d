/*
 * Both sides share one ChannelRecord: send appends the exact text, and the probe reads copies of
 * it.
 */
#include "shell/testing/test_page_channel.hpp"

#include <string>

namespace kivo::shell::testing {

nlohmann::json ChannelProbe::reference() const {
  // For id 3 this gives "__kivoChannel:3".
  return "__kivoChannel:" + std::to_string(record_->id);
}

std::vector<std::string> ChannelProbe::texts() const {
  std::lock_guard lock(record_->mutex);
  return record_->texts;
}

std::vector<nlohmann::json> ChannelProbe::messages() const {
  std::vector<nlohmann::json> messages;
  // Parsing throws when a sent text is not JSON.
  for (const auto& text : texts())
    messages.push_back(nlohmann::json::parse(text));
  return messages;
}

ShellResult<> TestPageChannel::send(std::string_view json_text) {
  // The failure switch is checked before the page, and a refused send appends nothing.
  if (auto allowed = failures_->check(WebViewOperation::channel_send, "PageChannel::send");
      !allowed)
    return allowed;
  if (!record_->page_alive.load())
    return shell_failure("the page of this channel is gone");
  std::lock_guard lock(record_->mutex);
  record_->texts.emplace_back(json_text);
  return {};
}

}  // namespace kivo::shell::testing
