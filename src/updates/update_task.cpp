#include "updates/update_task.hpp"

#include <string>

#include "kivo/build_settings.hpp"
#include "shell/runtime/runtime.hpp"
#include "updates/banner_page.hpp"
#include "updates/offer_rule.hpp"
#include "updates/update_service.hpp"
#include "updates/update_status.hpp"
#include "updates/updates.hpp"
#include "window_layout/window_layout.hpp"

namespace kivo::updates {
namespace {

// The banner's strip is 76 logical pixels; it is created just below the client area and the
// layout then moves it into place.
constexpr std::uint32_t created_banner_height = 76;

std::optional<UpdateOffer> accepted_offer(const shell::FeedOffer& feed_offer) {
  auto url = parse_url(feed_offer.download_url);
  if (!url || !is_acceptable_download_url(*url, feed_offer.version, build_settings::cdn_host))
    return std::nullopt;
  return UpdateOffer{feed_offer.version, std::move(*url), feed_offer.signature,
                     std::chrono::duration_cast<shell::Duration>(download_time_limit)};
}

void record_offer(Updates& updates, UpdateOffer offer) {
  auto state = updates.lock_state();
  // An install that started while the check ran keeps its offer and status.
  if (state->install_running)
    return;
  // The same version again keeps the banner as the user left it (status and dismissal), but the
  // pending package becomes the one the feed names now: a feed answered once by a broken or
  // hostile host must not leave a package that cannot verify in place of the genuine one until the
  // program restarts. A package whose install failed is so held only until the next check.
  if (offer.version == state->current_status.version) {
    state->pending_update = std::move(offer);
    return;
  }
  state->current_status = UpdateStatus{offer.version, "available", std::nullopt, ""};
  state->pending_update = std::move(offer);
  state->dismissed = false;
  send_status_to_banner(*state);
}

shell::WebViewSpec banner_spec(shell::App& app) {
  const shell::LocalOrigin& origin = app.local_origin();
  shell::WebViewSpec spec;
  spec.label = std::string(banner_label);
  spec.url = parse_url(origin.scheme + "://" + origin.host + "/updater.html").value();
  spec.on_navigation = [origin](const Url& url) {
    return on_update_banner_navigation(url, origin);
  };
  spec.on_new_window = &on_update_banner_new_window;
  return spec;
}

// On the UI thread.
void show_banner(shell::App& app) {
  if (app.find_web_view(banner_label)) {
    layout_market_and_banner(app);
    return;
  }
  auto window = app.find_window("market");
  if (!window)
    return;
  auto size = window->inner_size();
  if (!size)
    return;
  const auto top = static_cast<std::int32_t>(
      std::min<std::uint32_t>(size->height, std::numeric_limits<std::int32_t>::max()));
  if (!window->attach_web_view(banner_spec(app), {0, top, size->width, created_banner_height}))
    return;
  layout_market_and_banner(app);
}

}  // namespace

shell::Task<> run_update_check_cycle(shell::App& app) {
  Updates& updates = app.state<Updates>();
  if (updates.lock_state()->install_running)
    co_return;
  shell::Updater& updater = *app.state<UpdateService>().updater;
  shell::Runtime& runtime = app.runtime();
  auto checked = co_await runtime.run_blocking([&updater, &runtime] {
    return updater.check(std::chrono::duration_cast<std::chrono::milliseconds>(check_time_limit),
                         runtime.stop_token());
  });
  if (!checked || !*checked)
    co_return;
  auto offer = accepted_offer(**checked);
  if (!offer)
    co_return;
  record_offer(updates, std::move(*offer));
  co_await app.runtime().on_ui([&app] { show_banner(app); });
}

shell::Task<> check_for_update(shell::App& app) {
  // What an interrupted install or an earlier version left goes before anything else is offered.
  shell::Updater& updater = *app.state<UpdateService>().updater;
  co_await app.runtime().run_blocking([&updater] { updater.tidy(); });
  co_await app.runtime().sleep_for(first_check_delay);
  for (;;) {
    co_await run_update_check_cycle(app);
    co_await app.runtime().sleep_for(pause_between_checks);
  }
}

}  // namespace kivo::updates
