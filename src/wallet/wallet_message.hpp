// The one writer of the messages the wallet page receives on its channel: a request handed over
// ({"id","epoch","method","params"}) and the cancel message (id 0, method "cancel").
#pragma once

#include <cstdint>
#include <string_view>

#include "json/json.hpp"
#include "shell/page_channel.hpp"

namespace kivo::wallet {

// Request ids start at 1, so id 0 never names a request.
inline constexpr std::uint64_t cancel_message_id = 0;

// Queues the message on the channel; false when the page cannot be reached. Takes the parameters
// over, since a large personal_sign carries a megabyte of them.
bool send_wallet_message(shell::PageChannel& channel, std::uint64_t id, std::uint64_t epoch,
                         std::string_view method, json::Value params);

}  // namespace kivo::wallet
