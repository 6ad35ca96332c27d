// A page channel with no page behind it: a test plays the page and takes what native code sent,
// in send order, as the page would read it.
#pragma once

#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_channel.hpp"

namespace kivo::shell::testing {

class InboxChannel final : public PageChannel {
 public:
  // Safe from any thread.
  ShellResult<> send(std::string_view json_text) override;
  // The messages sent since the last take.
  std::vector<nlohmann::json> take();

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> inbox_;
};

}  // namespace kivo::shell::testing
