/*
 * Draws the per-run key from the kernel's random source as hex, and compares keys with libsodium's
 * constant-time comparison.
 */
#include "shell/gtk/run_key.hpp"

#include <sodium.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kivo::shell::gtk {

ShellResult<std::string> draw_run_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // at the first unfilled byte.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return shell_failure(std::string("no operating-system randomness: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  // sodium_bin2hex writes a terminating null, so 65 chars are reserved and the null popped,
  // leaving 64 hex digits.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

bool run_key_matches(std::string_view expected, std::string_view given) {
  // sodium_memcmp needs equal lengths, so the sizes are checked first.
  return expected.size() == given.size() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace kivo::shell::gtk
