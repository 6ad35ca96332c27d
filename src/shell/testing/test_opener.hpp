// The system opener of the testing backend: records what it was asked to open.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "shell/opener.hpp"

namespace kivo::shell::testing {

class TestOpener final : public Opener {
 public:
  ShellResult<> open(const Url& url) override;

  std::vector<Url> opened() const;
  void fail(bool failing = true) { failing_.store(failing); }

 private:
  std::atomic<bool> failing_{false};
  mutable std::mutex mutex_;
  std::vector<Url> opened_;
};

}  // namespace kivo::shell::testing
