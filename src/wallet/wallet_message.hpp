// The one writer of the messages the wallet page receives on its channel: a request handed over
// ({"id","epoch","method","params"}) and the cancel message (id 0, method "cancel").
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/page_channel.hpp"

namespace kivo::wallet {

// Request ids start at 1, so id 0 never names a request.
inline constexpr std::uint64_t cancel_message_id = 0;

// Writes the message with its keys in the order above and queues it on the channel; false when the
// page cannot be reached. `params_text` is the compact text of the parameter array, written once by
// the admission checks, since a large personal_sign carries a megabyte of it.
bool send_wallet_message(shell::PageChannel& channel, std::uint64_t id, std::uint64_t epoch,
                         std::string_view method, std::string_view params_text);

}  // namespace kivo::wallet
