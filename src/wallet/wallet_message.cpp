/*
 * Builds the wallet page's message as text by concatenation. The method is escaped through
 * json::write, the id and epoch are written as decimals, and params_text is inserted verbatim, so
 * it must already be compact JSON. The result is whether the channel accepted it.
 */
#include "wallet/wallet_message.hpp"

#include <string>

#include "json/json.hpp"

namespace kivo::wallet {

bool send_wallet_message(shell::PageChannel& channel, std::uint64_t id, std::uint64_t epoch,
                         std::string_view method, std::string_view params_text) {
  const std::string method_text = json::write(json::Value(std::string(method)));
  std::string message;
  message.reserve(64 + method_text.size() + params_text.size());
  message += "{\"id\":";
  message += std::to_string(id);
  message += ",\"epoch\":";
  message += std::to_string(epoch);
  message += ",\"method\":";
  message += method_text;
  message += ",\"params\":";
  message += params_text;
  message += '}';
  return channel.send(message).has_value();
}

}  // namespace kivo::wallet
