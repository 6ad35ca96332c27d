// Page channels of the testing backend. The page side is a ChannelProbe: the reference a page would
// pass as an argument, and the messages that native code sent on it, in send order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_channel.hpp"
#include "shell/testing/failure_switches.hpp"

namespace kivo::shell::testing {

enum class WebViewOperation {
  place,
  show,
  hide,
  focus,
  set_covered,
  navigate,
  current_url,
  evaluate_script,
  channel_from_argument,
  channel_send,
};

struct ChannelRecord {
  std::uint64_t id = 0;
  std::atomic<bool> page_alive{true};
  std::mutex mutex;
  std::vector<std::string> texts;
};

class ChannelProbe {
 public:
  explicit ChannelProbe(std::shared_ptr<ChannelRecord> record) : record_(std::move(record)) {}

  // The argument value by which the page hands this channel to a command.
  nlohmann::json reference() const;
  // The texts exactly as sent, and the same messages as the page would read them.
  std::vector<std::string> texts() const;
  std::vector<nlohmann::json> messages() const;

 private:
  std::shared_ptr<ChannelRecord> record_;
};

class TestPageChannel final : public PageChannel {
 public:
  TestPageChannel(std::shared_ptr<ChannelRecord> record,
                  std::shared_ptr<const FailureSwitches<WebViewOperation>> failures)
      : record_(std::move(record)), failures_(std::move(failures)) {}

  ShellResult<> send(std::string_view json_text) override;

 private:
  std::shared_ptr<ChannelRecord> record_;
  std::shared_ptr<const FailureSwitches<WebViewOperation>> failures_;
};

}  // namespace kivo::shell::testing
