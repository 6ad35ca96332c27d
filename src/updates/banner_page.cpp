/*
 * Recognizes the update banner's page address and uses it to guard the banner's navigation, its
 * new windows and its commands.
 */
#include "updates/banner_page.hpp"

#include "window_layout/window_layout.hpp"

namespace kivo::updates {

bool is_update_banner_url(const Url& url, const shell::LocalOrigin& local_origin) {
  const bool scheme_allowed =
      url.scheme == "http" || url.scheme == "https" || url.scheme == local_origin.scheme;
  const bool host_allowed =
      url.host && (*url.host == "localhost" || *url.host == local_origin.host);
  return scheme_allowed && host_allowed && url.path == "/updater.html";
}

bool on_update_banner_navigation(const Url& url, const shell::LocalOrigin& local_origin) {
  return is_update_banner_url(url, local_origin);
}

shell::NewWindowAnswer on_update_banner_new_window([[maybe_unused]] const Url& url) {
  return shell::NewWindowAnswer::refuse;
}

WalletResult<void> require_update_banner_caller(const shell::WebView& caller,
                                                const shell::LocalOrigin& local_origin) {
  auto page = caller.current_url();
  // A view whose address cannot be read is answered as cancelled, not as refused.
  if (!page)
    return std::unexpected(wallet_cancelled_error());
  // Both the label and the page address must match.
  if (caller.label() != banner_label || !is_update_banner_url(*page, local_origin))
    return std::unexpected(WalletError::make("Only the local update banner may use this command."));
  return {};
}

}  // namespace kivo::updates
