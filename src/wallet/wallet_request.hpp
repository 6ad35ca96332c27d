// wallet_request: a provider request of the market page. The broker checks the caller and the
// request, answers four methods itself and hands every other one to the wallet page, whose answer
// becomes the command's answer.
#pragma once

#include <string>

#include "command/command_caller.hpp"
#include "json/json.hpp"
#include "shell/runtime/task.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet {

// Runs as a task on a worker; window and web-view work is handed to the UI thread.
shell::Task<WalletReply> wallet_request(const CommandCaller& caller, Broker& broker,
                                        std::string method, json::Value params);

}  // namespace kivo::wallet
