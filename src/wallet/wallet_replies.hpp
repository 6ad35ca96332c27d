// The wallet page's side of the broker: it registers its channel, answers the requests it was
// handed, reports them finished and may ask for a cancel-all. Each runs on the UI thread and starts
// with the local wallet caller check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "command/command_caller.hpp"
#include "command/wallet_error.hpp"
#include "json/json.hpp"
#include "shell/page_channel.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet {

// Registers the page's channel (dropped when the caller is refused) and wakes every request that
// waits for it.
WalletResult<void> wallet_ready(const CommandCaller& caller, Broker& broker,
                                std::shared_ptr<shell::PageChannel> channel);

// wallet_result: hands the page's answer to the waiting request, or the cancel error when the
// answer belongs to an older epoch. An id without a waiting request is ignored.
WalletResult<void> resolve_wallet_request(const CommandCaller& caller, Broker& broker,
                                          std::uint64_t id, std::uint64_t epoch,
                                          std::optional<json::Value> result,
                                          std::optional<WalletError> failure);

WalletResult<void> wallet_finished(const CommandCaller& caller, Broker& broker, std::uint64_t id);

WalletResult<void> wallet_cancel(const CommandCaller& caller, Broker& broker);

}  // namespace kivo::wallet
