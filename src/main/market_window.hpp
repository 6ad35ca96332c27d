// The window "market" with the market site's web view, and the hooks that keep that web view on
// allowed market pages and send everything else to the user's default browser.
#pragma once

#include <string_view>

#include "pacing/pacer.hpp"
#include "shell/app.hpp"
#include "shell/web_view.hpp"
#include "url/url.hpp"

namespace kivo {

// The set-up hook; the shell runs it once when its event loop starts.
shell::ShellResult<> setup_market_window(shell::App& app, std::string_view title,
                                         std::string_view bridge_script);

// The navigation and new-window hooks share one pacer of browser opens, `opens`.
bool on_market_navigation(shell::App& app, Pacer& opens, const Url& url);
void on_market_page_load(shell::App& app, shell::WebView& web_view, shell::PageLoadEvent event);
shell::NewWindowAnswer on_market_new_window(shell::App& app, Pacer& opens, const Url& url);
// The market page's engine process ended: pending wallet requests are cancelled and the view
// loads the market page it showed again (the market's start page when that was no allowed
// market page), as the pacer lets it.
void on_market_page_ended(shell::App& app, shell::WebView& market, Pacer& pacer);

// The pacer of a market page's browser opens: at most four in any five seconds and twenty in any
// minute, each address once in five seconds.
Pacer browser_open_pacer();

// Hands a URL to the default browser only when it is https, has a host, carries no user name or
// password and is at most 8 KiB long, and only as `opens` lets it: a page that opens the browser
// in a loop gets a few tabs, not hundreds. An opener failure is ignored.
void open_external_https(shell::App& app, Pacer& opens, const Url& url);

}  // namespace kivo
