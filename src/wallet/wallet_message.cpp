#include "wallet/wallet_message.hpp"

#include <string>

namespace kivo::wallet {

bool send_wallet_message(shell::PageChannel& channel, std::uint64_t id, std::uint64_t epoch,
                         std::string_view method, json::Value params) {
  json::Value message = json::Value::object();
  message["id"] = id;
  message["epoch"] = epoch;
  message["method"] = std::string(method);
  message["params"] = std::move(params);
  return channel.send(message).has_value();
}

}  // namespace kivo::wallet
