#include <memory>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <kivo/build_settings.hpp>

#include "shell/runtime/runtime.hpp"
#include "wallet/callers.hpp"
#include "wallet/popover_commands.hpp"

namespace kivo::wallet {
namespace {

struct Section {
  std::string_view name;
  std::string_view path;
};

constexpr std::array<Section, 4> sections = {{
    {"rules", "/profile?tab=rules"},
    {"profile", "/profile?tab=profile"},
    {"quests", "/quests"},
    {"inventory", "/inventory"},
}};

std::optional<std::string_view> market_path_of(std::string_view section) {
  for (const Section& known : sections) {
    if (known.name == section)
      return known.path;
  }
  return std::nullopt;
}

// The market web view's own navigation hook then cancels every pending wallet request and lets the
// allowed market address through.
WalletResult<void> visit(shell::App& app, const shell::WebView& caller, std::string_view section) {
  if (auto allowed = require_local_wallet_caller(caller, app.local_origin()); !allowed)
    return allowed;
  auto path = market_path_of(section);
  if (!path)
    return std::unexpected(WalletError::make("Unknown profile section."));
  auto target = parse_url("https://" + std::string(build_settings::market_host) + "/market" +
                          std::string(*path));
  if (!target)
    return std::unexpected(wallet_cancelled_error());
  auto market = app.find_web_view("market");
  if (!market || !market->navigate(*target))
    return std::unexpected(wallet_cancelled_error());
  return {};
}

}  // namespace

shell::Task<WalletResult<void>> wallet_visit(const CommandCaller& caller, std::string section) {
  shell::App& app = caller.app;
  const std::shared_ptr<shell::WebView> view = caller.web_view;
  // The work captures by reference only: GCC 12 may destroy a temporary of a co_await expression
  // twice, which a closure owning a web view would not survive.
  co_return co_await app.runtime().on_ui([&] { return visit(app, *view, section); });
}

}  // namespace kivo::wallet
