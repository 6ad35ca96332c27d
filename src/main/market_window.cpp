#include "main/market_window.hpp"

#include <chrono>
#include <memory>
#include <string>

#include "kivo/build_settings.hpp"
#include "main/market_window_event.hpp"
#include "policy/allow_lists.hpp"
#include "shell/window.hpp"
#include "wallet/broker.hpp"
#include "wallet/cancel_all.hpp"
#include "wallet/paced_reload.hpp"

namespace kivo {

namespace {

constexpr shell::LogicalSize market_inner_size{1440, 900};
constexpr shell::LogicalSize market_min_inner_size{800, 600};
// Longer than any address a link to another site needs; a longer one is a page's payload.
constexpr std::size_t longest_external_address = 8 * 1024;

std::string market_page_address() {
  return "https://" + std::string(build_settings::market_host) + "/market";
}

}  // namespace

shell::ShellResult<> setup_market_window(shell::App& app, std::string_view title,
                                         std::string_view bridge_script) {
  auto window =
      app.create_window({"market", std::string(title), market_inner_size, market_min_inner_size});
  if (!window)
    return std::unexpected(window.error());
  auto size = (*window)->inner_size();
  if (!size)
    return std::unexpected(size.error());
  auto market_url = parse_url(market_page_address());
  if (!market_url)
    return shell::shell_failure("the market address does not parse");

  shell::App* application = &app;
  auto opens = std::make_shared<Pacer>(browser_open_pacer());
  shell::WebViewSpec spec{
      .label = "market",
      .url = std::move(*market_url),
      .initialization_scripts = {std::string(bridge_script)},
      .transparent = false,
      .auto_resize = false,
      .on_navigation =
          [application, opens](const Url& url) {
            return on_market_navigation(*application, *opens, url);
          },
      .on_page_load =
          [application](shell::WebView& view, shell::PageLoadEvent event) {
            on_market_page_load(*application, view, event);
          },
      .on_new_window =
          [application, opens](const Url& url) {
            return on_market_new_window(*application, *opens, url);
          },
      .on_page_process_ended =
          [application, pacer = std::make_shared<Pacer>(wallet::reload_pacer())](
              shell::WebView& view) { on_market_page_ended(*application, view, *pacer); },
      // The engine asks for no top-level page the allow-list refuses: such a navigation reaches
      // the hook before any request leaves.
      .top_level_url_patterns = market_url_patterns(),
  };
  auto attached = (*window)->attach_web_view(std::move(spec), {0, 0, size->width, size->height});
  if (!attached)
    return std::unexpected(attached.error());
  (*window)->watch_events([application](const shell::WindowEvent& event) {
    on_market_window_event(*application, event);
  });
  // The set-up hook starts the update task once this window stands (startup.cpp).
  return {};
}

bool on_market_navigation(shell::App& app, Pacer& opens, const Url& url) {
  // Every navigation ends the pending wallet requests, before the URL is judged and whether or not
  // it then proceeds: they were made for the page being left.
  wallet::cancel_pending_wallet_requests(app.state<wallet::Broker>());
  if (is_allowed_market_url(url))
    return true;
  open_external_https(app, opens, url);
  return false;
}

void on_market_page_load(shell::App& app, [[maybe_unused]] shell::WebView& web_view,
                         shell::PageLoadEvent event) {
  // A load can start without a navigation the hook saw (a reload); a finished load does nothing.
  if (event == shell::PageLoadEvent::started)
    wallet::cancel_pending_wallet_requests(app.state<wallet::Broker>());
}

void on_market_page_ended(shell::App& app, shell::WebView& market, Pacer& pacer) {
  // The page that made the pending requests is gone with its process; the cancel message also
  // closes a wallet dialog opened for it.
  wallet::cancel_pending_wallet_requests(app.state<wallet::Broker>());
  auto shown = market.current_url();
  Url page = shown && is_allowed_market_url(*shown) ? std::move(*shown)
                                                    : *parse_url(market_page_address());
  wallet::reload_paced(app, pacer, market.label(), std::move(page));
}

shell::NewWindowAnswer on_market_new_window(shell::App& app, Pacer& opens, const Url& url) {
  open_external_https(app, opens, url);
  return shell::NewWindowAnswer::refuse;
}

Pacer browser_open_pacer() {
  // A burst lets a user open a few links at once; the minute's share keeps a page that opens one
  // tab after another, slower than the burst, from filling the desktop without end.
  return Pacer({{4, std::chrono::seconds(5)}, {20, std::chrono::minutes(1)}});
}

void open_external_https(shell::App& app, Pacer& opens, const Url& url) {
  if (url.scheme != "https" || !url.host || !url.username.empty() || !url.password.empty())
    return;
  const std::string address = url.href();
  if (address.size() > longest_external_address ||
      !opens.admits(app.runtime().clock().now(), address))
    return;
  (void)app.opener().open(url);
}

}  // namespace kivo
