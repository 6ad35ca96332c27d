#include "metrics/desktop_metrics.hpp"

#include <cmath>

#include "policy/allow_lists.hpp"

namespace kivo {
namespace {

constexpr std::string_view invalid_source = "Invalid metric source";
constexpr std::string_view invalid_metric = "Invalid metric";

bool from_market_page(const CommandCaller& caller) {
  if (caller.web_view->label() != "market")
    return false;
  auto page = caller.web_view->current_url();
  return page && is_allowed_market_url(*page);
}

// Counts the call unless the limit is already reached; the count stops there instead of wrapping
// round after 2^32 calls, which would open the sink again.
bool count_within_limit(Metrics& metrics) {
  auto previous = metrics.sample_count.load();
  do {
    if (previous >= max_counted_samples)
      return false;
  } while (!metrics.sample_count.compare_exchange_weak(previous, previous + 1));
  return true;
}

}  // namespace

std::expected<void, std::string> desktop_metrics(const CommandCaller& caller, Metrics& metrics,
                                                 Sample sample) {
  if (!from_market_page(caller))
    return std::unexpected(std::string(invalid_source));
  if (!count_within_limit(metrics))
    return std::unexpected(std::string(invalid_metric));
  if (!std::isfinite(sample.elapsed) || !std::isfinite(sample.median) || !std::isfinite(sample.p95))
    return std::unexpected(std::string(invalid_metric));
  return {};
}

}  // namespace kivo
