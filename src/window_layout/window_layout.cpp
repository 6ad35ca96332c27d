#include "window_layout/window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "updates/updates.hpp"
#include "wallet/broker.hpp"

namespace kivo {
namespace {

// 76 logical pixels in physical pixels, truncated toward zero.
std::uint32_t banner_height(double scale_factor) {
  constexpr double logical_height = 76;
  const double physical = std::clamp(logical_height * scale_factor, 0.0,
                                     double{std::numeric_limits<std::uint32_t>::max()});
  // NaN passes the clamp unchanged; it gives no banner rather than an undefined conversion.
  return std::isnan(physical) ? 0 : static_cast<std::uint32_t>(physical);
}

}  // namespace

void layout_market_and_banner(shell::App& app) {
  auto window = app.find_window("market");
  if (!window)
    return;
  auto size = window->inner_size();
  if (!size)
    return;
  const double scale = window->scale_factor().value_or(1.0);

  bool hidden_by_update = false;
  {
    auto state = app.state<updates::Updates>().lock_state();
    hidden_by_update = !state->pending_update || state->dismissed;
  }
  // Taken after the Updates lock is released: the two are never held together.
  const bool popover_visible = app.state<wallet::Broker>().lock_state()->popover_visible;

  const std::uint32_t height = banner_height(scale);
  auto banner = app.find_web_view(banner_label);
  const bool show = !hidden_by_update && !popover_visible && banner;
  const std::uint32_t market_height =
      show ? (size->height > height ? size->height - height : 0) : size->height;

  if (auto market = app.find_web_view("market"))
    (void)market->place(shell::PhysicalRect{0, 0, size->width, market_height});
  if (banner) {
    const auto banner_top = static_cast<std::int32_t>(
        std::min<std::uint32_t>(market_height, std::numeric_limits<std::int32_t>::max()));
    (void)banner->place(shell::PhysicalRect{0, banner_top, size->width, height});
    (void)(show ? banner->show() : banner->hide());
  }
}

}  // namespace kivo
