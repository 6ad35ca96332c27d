// An ordered native-to-page channel: messages reach the page's channel object in send order.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/shell_error.hpp"

namespace kivo::shell {

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Queues one message for the page; it never waits for the page. Fails once the page is gone.
  virtual ShellResult<> send(const nlohmann::json& message) = 0;
};

}  // namespace kivo::shell
