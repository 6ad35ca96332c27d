#include "wallet/popover.hpp"

#include <memory>
#include <string>

#include "policy/wallet_page.hpp"
#include "wallet/wallet_page_ended.hpp"

namespace kivo::wallet {
namespace {

shell::WebViewSpec popover_spec(shell::App& app) {
  shell::WebViewSpec spec;
  spec.label = popover_label;
  spec.url = wallet_page_url(app);
  spec.transparent = true;
  spec.auto_resize = true;
  // A dialog's first frame is on the screen with the first frame the page draws of it: hidden, the
  // popover lies over the market view drawing a page without a backdrop or card. The view is
  // composited like the market view: painted on the processor, the engine puts a transparent view
  // in place of what lies under it instead of blending it over that, and blends each new frame over
  // the last, so the panes of earlier dialogs stayed on the screen around the next one.
  spec.stays_over_while_hidden = true;
  // The inputs keep their editing menu: a recovery phrase is pasted with it.
  spec.menu_edits_text_only = true;
  spec.on_navigation = [application = &app](const Url& url) {
    return is_local_wallet_page(url, application->local_origin().host);
  };
  spec.on_page_process_ended =
      [application = &app, pacer = std::make_shared<Pacer>(reload_pacer())](
          shell::WebView& popover) { on_wallet_page_ended(*application, popover, *pacer); };
  return spec;
}

// Without this a failure before the web view exists would leave every later request waiting for a
// wallet page that is never created, and an update install would never find the wallet idle.
WalletResult<void> give_up_opening(Broker& broker, WalletError error) {
  broker.lock_state()->popover_opening = false;
  return std::unexpected(std::move(error));
}

}  // namespace

Url wallet_page_url(const shell::App& app) {
  Url url;
  url.scheme = app.local_origin().scheme;
  url.host = app.local_origin().host;
  url.path = "/wallet.html";
  return url;
}

WalletResult<void> open_wallet_popover(shell::App& app, Broker& broker) {
  if (app.find_web_view(popover_label))
    return {};
  {
    auto state = broker.lock_state();
    if (state->popover_opening)
      return {};
    state->popover_opening = true;
  }
  auto window = app.find_window("market");
  if (!window)
    return give_up_opening(broker, wallet_cancelled_error());
  auto size = window->inner_size();
  if (!size)
    return give_up_opening(broker, wallet_cancelled_error());
  auto popover = window->attach_web_view(popover_spec(app),
                                         shell::PhysicalRect{0, 0, size->width, size->height});
  if (!popover)
    return give_up_opening(broker, WalletError::make("Could not open the wallet popover."));
  // The wallet page decides when it is seen; popover_opening stays set until it registers.
  if (!(*popover)->hide())
    return std::unexpected(wallet_cancelled_error());
  return {};
}

}  // namespace kivo::wallet
