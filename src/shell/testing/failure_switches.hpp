// Platform operations that a test makes fail on demand, one switch per operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/shell_error.hpp"

namespace kivo::shell::testing {

template <class Operation>
class FailureSwitches {
 public:
  void set(Operation operation, bool failing) {
    if (failing)
      mask_.fetch_or(bit(operation));
    else
      mask_.fetch_and(~bit(operation));
  }

  // The failure of the named operation when its switch is on.
  ShellResult<> check(Operation operation, std::string_view name) const {
    if ((mask_.load() & bit(operation)) != 0)
      return shell_failure(std::string(name) + " failed (made to fail by the test)");
    return {};
  }

 private:
  static std::uint64_t bit(Operation operation) {
    return std::uint64_t{1} << static_cast<unsigned>(operation);
  }

  std::atomic<std::uint64_t> mask_{0};
};

}  // namespace kivo::shell::testing
