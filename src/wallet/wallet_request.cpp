#include "wallet/wallet_request.hpp"

#include <chrono>
#include <utility>

#include "shell/runtime/runtime.hpp"
#include "wallet/callers.hpp"
#include "wallet/cancel_all.hpp"
#include "wallet/hand_over.hpp"
#include "wallet/popover.hpp"
#include "wallet/request_admission.hpp"
#include "wallet/wallet_methods.hpp"

namespace kivo::wallet {
namespace {

constexpr std::chrono::seconds wallet_page_load_limit{15};

// The hand-overs to the UI thread capture by reference only: GCC 12 may destroy a temporary of a
// co_await expression twice.
shell::Task<WalletResult<void>> check_market_caller(shell::App& app,
                                                    const std::shared_ptr<shell::WebView>& caller) {
  co_return co_await app.runtime().on_ui([&] { return require_market_caller(*caller); });
}

// Gives the answer when the method is answered here, after its cancel-all when it has one.
std::optional<WalletReply> answer_locally(Broker& broker, std::string_view method) {
  switch (handling_of(method)) {
    case MethodHandling::answer_chain_id:
      return json::Value(std::string(chain_id_hex));
    case MethodHandling::answer_net_version:
      return json::Value(std::string(chain_id_string));
    case MethodHandling::answer_null:
      return json::Value(nullptr);
    case MethodHandling::cancel_all_and_null:
      cancel_pending_wallet_requests(broker);
      return json::Value(nullptr);
    case MethodHandling::cancel_all_and_forward:
      cancel_pending_wallet_requests(broker);
      return std::nullopt;
    case MethodHandling::forward:
      return std::nullopt;
  }
  std::unreachable();
}

// Waits until a wallet page has registered its channel. The waiter is registered before the
// channel is tested, and wallet_ready stores the channel before it wakes, so no wake-up is lost.
shell::Task<WalletResult<void>> wait_for_wallet_page(shell::Runtime& runtime, Broker& broker) {
  auto waiter = broker.ready_signal.register_waiter();
  if (broker.lock_state()->wallet_channel)
    co_return WalletResult<void>{};
  if (!co_await waiter.wait_until(runtime, runtime.clock().now() + wallet_page_load_limit))
    co_return std::unexpected(WalletError::make("Wallet could not load. Reopen the app."));
  co_return WalletResult<void>{};
}

}  // namespace

shell::Task<WalletReply> wallet_request(const CommandCaller& caller, Broker& broker,
                                        std::string method, json::Value params) {
  shell::App& app = caller.app;
  const std::shared_ptr<shell::WebView> market = caller.web_view;
  shell::Runtime& runtime = app.runtime();
  if (auto allowed = co_await check_market_caller(app, market); !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  auto params_text = admit_wallet_request(method, params);
  if (!params_text)
    co_return std::unexpected(std::move(params_text.error()));
  if (broker.lock_state()->update_installing)
    co_return std::unexpected(restarting_for_update_error());
  if (auto answer = answer_locally(broker, method))
    co_return std::move(*answer);

  // Read after the cancel-all above, so kivo_disconnect belongs to the new epoch.
  const std::uint64_t epoch = broker.epoch.load();
  // Only the popover's own page can have registered, and the popover is never closed: with a
  // registered page there is nothing to look for on the UI thread.
  if (!broker.lock_state()->wallet_channel) {
    if (auto opened = co_await runtime.on_ui([&] { return open_wallet_popover(app, broker); });
        !opened)
      co_return std::unexpected(std::move(opened.error()));
  }
  if (auto ready = co_await wait_for_wallet_page(runtime, broker); !ready)
    co_return std::unexpected(std::move(ready.error()));
  // The market page may have left its allowed address or changed its state during the wait.
  if (auto allowed = co_await check_market_caller(app, market); !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  if (broker.epoch.load() != epoch)
    co_return std::unexpected(wallet_cancelled_error());

  const shell::Duration limit = reply_time_limit(method);
  const std::uint64_t id = broker.next_request_id.fetch_add(1) + 1;
  auto [reply_sender, reply_receiver] = shell::make_one_shot<WalletReply>();
  if (auto sent =
          hand_over_request(broker, id, epoch, method, *params_text, std::move(reply_sender));
      !sent)
    co_return std::unexpected(std::move(sent.error()));

  auto reply = co_await reply_receiver.receive_until(runtime, runtime.clock().now() + limit);
  // The id stays in flight until the wallet page reports it finished.
  broker.lock_state()->pending_requests.erase(id);
  if (!reply)
    co_return std::unexpected(wallet_cancelled_error());
  co_return std::move(*reply);
}

}  // namespace kivo::wallet
