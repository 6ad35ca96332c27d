// Opens a URL with the user's default handler (for https, the default browser).
#pragma once

#include "shell/shell_error.hpp"
#include "url/url.hpp"

namespace kivo::shell {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual ShellResult<> open(const Url& url) = 0;
};

}  // namespace kivo::shell
