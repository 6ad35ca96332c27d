// The shared state of desktop_metrics: how many calls passed the caller check in this run.
#pragma once

#include <atomic>
#include <cstdint>

namespace kivo {

struct Metrics {
  // Raised by every call that passed the caller check, before its sample is tested; never lowered.
  std::atomic<std::uint32_t> sample_count{0};
};

}  // namespace kivo
