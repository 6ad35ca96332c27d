// An ordered native-to-page channel: messages reach the page's channel object in send order.
#pragma once

#include <string_view>

#include "shell/shell_error.hpp"

namespace kivo::shell {

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Queues one message, given as JSON text, for the page; it never waits for the page. The text is
  // delivered as written, so a writer's key order reaches the page. Fails once the page is gone.
  virtual ShellResult<> send(std::string_view json_text) = 0;
};

}  // namespace kivo::shell
