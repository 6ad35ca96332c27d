// desktop_metrics: a bounded, checked sink for the market page's frame-time samples. It keeps
// nothing of a sample; it counts calls from the market page and refuses with plain text.
#pragma once

#include <expected>
#include <string>

#include "command/command_caller.hpp"
#include "metrics/metrics.hpp"
#include "metrics/sample.hpp"

namespace kivo {

// Counted calls a run accepts; every later call is refused.
inline constexpr std::uint32_t max_counted_samples = 65;

std::expected<void, std::string> desktop_metrics(const CommandCaller& caller, Metrics& metrics,
                                                 Sample sample);

}  // namespace kivo
