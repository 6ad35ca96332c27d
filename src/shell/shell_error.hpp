// Failures of platform operations. Callers map them to their own fixed, user-facing texts; the
// message here is for tests and is never shown to a user.
#pragma once

#include <expected>
#include <string>

namespace kivo::shell {

struct ShellError {
  std::string message;
};

template <class T = void>
using ShellResult = std::expected<T, ShellError>;

inline std::unexpected<ShellError> shell_failure(std::string message) {
  return std::unexpected(ShellError{std::move(message)});
}

}  // namespace kivo::shell
