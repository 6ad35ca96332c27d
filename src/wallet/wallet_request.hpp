// wallet_request: a provider request of the market page. The broker checks the caller and the
// request, answers four methods itself and hands every other one to the wallet page, whose answer
// becomes the command's answer.
//
// The request starts on the UI thread where the invocation arrives: the caller check, the request
// checks and the local answers need no worker, and with a registered wallet page the hand-over
// happens there too. Only what waits (the wallet page's start, its reply) runs as a task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command/command_caller.hpp"
#include "command/command_definition.hpp"
#include "json/json.hpp"
#include "shell/runtime/one_shot.hpp"
#include "shell/runtime/task.hpp"
#include "wallet/broker.hpp"

namespace kivo::wallet {

// A request handed to the wallet page, waiting for its reply.
struct HandedOverRequest {
  std::uint64_t id = 0;
  shell::OneShotReceiver<WalletReply> reply;
  shell::MonotonicTime deadline;
};

// What the task of a forwarded request goes on with.
struct ForwardedRequest {
  Broker* broker = nullptr;
  std::string method;
  std::string params_text;
  // The epoch read when the request was accepted; a cancel-all after it ends the request.
  std::uint64_t epoch = 0;
  // Present when the wallet page was registered at once; otherwise the task waits for it first.
  std::optional<HandedOverRequest> handed_over;
};

// On the UI thread, for a request whose arguments were larger than the shell reads: the caller
// check, then "Request too large.", as for any request over the size limit.
WalletResult<void> refuse_too_large_wallet_request(const CommandCaller& caller);

// On the UI thread.
Staged<WalletReply, ForwardedRequest> start_wallet_request(const CommandCaller& caller,
                                                           Broker& broker, std::string method,
                                                           json::Value params);

// As a task on a worker; window and web-view work is handed to the UI thread.
shell::Task<WalletReply> finish_wallet_request(const CommandCaller& caller,
                                               ForwardedRequest request);

}  // namespace kivo::wallet
