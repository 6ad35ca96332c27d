// Reloads of a page whose engine process ended. A page that ends its process again as soon as it
// loads (a crash loop, or a page that does so on purpose) must not keep the machine reloading it,
// so the reloads of one web view are paced: at most a few in any minute.
#pragma once

#include <string>

#include "pacing/pacer.hpp"
#include "shell/app.hpp"
#include "url/url.hpp"

namespace kivo::wallet {

// The pacer of one web view's reloads: at most three in any minute.
Pacer reload_pacer();

// On the UI thread: the web view with this label loads url again, at once or when the pacer lets
// it (a view gone by then loads nothing).
void reload_paced(shell::App& app, Pacer& pacer, std::string label, Url url);

}  // namespace kivo::wallet
