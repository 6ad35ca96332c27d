/*
 * Records each opened URL under a mutex; while failing is on, open fails and records nothing, the
 * switch read before the lock.
 */
#include "shell/testing/test_opener.hpp"

namespace kivo::shell::testing {

ShellResult<> TestOpener::open(const Url& url) {
  if (failing_.load())
    return shell_failure("Opener::open failed (made to fail by the test)");
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return {};
}

std::vector<Url> TestOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kivo::shell::testing
