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

WalletResult<HandedOverRequest> hand_over(shell::Runtime& runtime, Broker& broker,
                                          const ForwardedRequest& request) {
  const shell::Duration limit = reply_time_limit(request.method);
  const std::uint64_t id = broker.next_request_id.fetch_add(1) + 1;
  auto [reply_sender, reply_receiver] = shell::make_one_shot<WalletReply>();
  if (auto sent = hand_over_request(broker, id, request.epoch, request.method, request.params_text,
                                    std::move(reply_sender));
      !sent)
    return std::unexpected(std::move(sent.error()));
  return HandedOverRequest{id, std::move(reply_receiver), runtime.clock().now() + limit};
}

}  // namespace

WalletResult<void> refuse_too_large_wallet_request(const CommandCaller& caller) {
  if (auto allowed = require_market_caller(*caller.web_view); !allowed)
    return std::unexpected(std::move(allowed.error()));
  return std::unexpected(request_too_large_error());
}

Staged<WalletReply, ForwardedRequest> start_wallet_request(const CommandCaller& caller,
                                                           Broker& broker, std::string method,
                                                           json::Value params) {
  using Outcome = Staged<WalletReply, ForwardedRequest>;
  auto refuse = [](WalletError error) { return Outcome(std::unexpected(std::move(error))); };
  if (auto allowed = require_market_caller(*caller.web_view); !allowed)
    return refuse(std::move(allowed.error()));
  auto params_text = admit_wallet_request(method, params);
  if (!params_text)
    return refuse(std::move(params_text.error()));
  if (broker.lock_state()->update_installing)
    return refuse(restarting_for_update_error());
  if (auto answer = answer_locally(broker, method))
    return Outcome(std::move(*answer));

  ForwardedRequest request{.broker = &broker,
                           .method = std::move(method),
                           .params_text = std::move(*params_text),
                           // Read after the cancel-all above, so kivo_disconnect belongs to the
                           // new epoch.
                           .epoch = broker.epoch.load(),
                           .handed_over = std::nullopt};
  // Only the popover's own page can have registered, and the popover is never closed. Without a
  // registered page the task waits for one; with one there is nothing to wait for, so nothing can
  // have changed since the checks above and the request is handed over here.
  if (!broker.lock_state()->wallet_channel) {
    if (auto opened = open_wallet_popover(caller.app, broker); !opened)
      return refuse(std::move(opened.error()));
    return Outcome(std::move(request));
  }
  auto handed_over = hand_over(caller.app.runtime(), broker, request);
  if (!handed_over)
    return refuse(std::move(handed_over.error()));
  request.handed_over.emplace(std::move(*handed_over));
  return Outcome(std::move(request));
}

shell::Task<WalletReply> finish_wallet_request(const CommandCaller& caller,
                                               ForwardedRequest request) {
  shell::App& app = caller.app;
  shell::Runtime& runtime = app.runtime();
  Broker& broker = *request.broker;
  if (!request.handed_over) {
    if (auto ready = co_await wait_for_wallet_page(runtime, broker); !ready)
      co_return std::unexpected(std::move(ready.error()));
    // The market page may have left its allowed address or changed its state during the wait.
    if (auto allowed = co_await check_market_caller(app, caller.web_view); !allowed)
      co_return std::unexpected(std::move(allowed.error()));
    if (broker.epoch.load() != request.epoch)
      co_return std::unexpected(wallet_cancelled_error());
    auto handed_over = hand_over(runtime, broker, request);
    if (!handed_over)
      co_return std::unexpected(std::move(handed_over.error()));
    request.handed_over.emplace(std::move(*handed_over));
  }

  HandedOverRequest& waiting = *request.handed_over;
  auto reply = co_await waiting.reply.receive_until(runtime, waiting.deadline);
  // The id stays in flight until the wallet page reports it finished.
  broker.lock_state()->pending_requests.erase(waiting.id);
  if (!reply)
    co_return std::unexpected(wallet_cancelled_error());
  co_return std::move(*reply);
}

}  // namespace kivo::wallet
