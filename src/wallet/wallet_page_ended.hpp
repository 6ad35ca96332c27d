// What the broker does when the engine process of the popover's wallet page ends: that page can
// answer nothing it was handed and will report no id finished, so nothing may wait for it.
#pragma once

#include "shell/app.hpp"
#include "shell/web_view.hpp"
#include "wallet/paced_reload.hpp"

namespace kivo::wallet {

// On the UI thread. Answers every pending request with the cancel error, forgets the ids in flight
// and the lost page's channel, hides the popover (a shown one as wallet_visible hides it) and loads
// the wallet page again as the pacer lets it; the page registers anew, and requests made meanwhile
// wait for it as for a first page.
void on_wallet_page_ended(shell::App& app, shell::WebView& popover, Pacer& pacer);

}  // namespace kivo::wallet
