// The update banner's page rule, its navigation and new-window handlers, and the caller check of
// the banner commands.
#pragma once

#include "command/wallet_error.hpp"
#include "shell/app.hpp"
#include "shell/web_view.hpp"
#include "url/url.hpp"

namespace kivo::updates {

// "/updater.html" exactly, on localhost or the local page host, over http, https or the local
// scheme; port, user, query and fragment are not examined.
bool is_update_banner_url(const Url& url, const shell::LocalOrigin& local_origin);

// The banner stays on its page: every other navigation is blocked.
bool on_update_banner_navigation(const Url& url, const shell::LocalOrigin& local_origin);
// Opens nothing, in the program or the browser.
shell::NewWindowAnswer on_update_banner_new_window(const Url& url);

// The web view "updater" on its page. On the UI thread (it reads the caller's address).
WalletResult<void> require_update_banner_caller(const shell::WebView& caller,
                                                const shell::LocalOrigin& local_origin);

}  // namespace kivo::updates
