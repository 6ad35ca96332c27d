/*
 * Decodes each argument kind from the JSON the dispatch found under its key. Required kinds take a
 * reference to a present value; optional kinds take a pointer that is null for an absent key.
 * Refusals are short reason texts.
 */
#include "command/argument_kinds.hpp"

#include "json/json.hpp"

namespace kivo {
namespace argument_kinds {

Decoded<String::Value> String::decode(const nlohmann::json& value, shell::WebView&) {
  if (!value.is_string())
    return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Decoded<Boolean::Value> Boolean::decode(const nlohmann::json& value, shell::WebView&) {
  if (!value.is_boolean())
    return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// An integer that `read_u64` turns down is quoted back in the refusal. Any other type is refused
// by type.
Decoded<U64::Value> U64::decode(const nlohmann::json& value, shell::WebView&) {
  if (auto number = json::read_u64(value))
    return *number;
  if (value.is_number_integer())
    return std::unexpected("invalid value: integer `" + json::write(value) + "`, expected u64");
  return std::unexpected(invalid_type(value, "u64"));
}

Decoded<OptionalString::Value> OptionalString::decode(const nlohmann::json* value,
                                                      shell::WebView&) {
  // An explicit null is treated the same as an absent key.
  if (value == nullptr || value->is_null())
    return std::nullopt;
  if (!value->is_string())
    return std::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

// Any present value is accepted as it is, null included.
Decoded<AnyJson::Value> AnyJson::decode(const nlohmann::json& value, shell::WebView&) {
  return value;
}

Decoded<OptionalAnyJson::Value> OptionalAnyJson::decode(const nlohmann::json* value,
                                                        shell::WebView&) {
  if (value == nullptr || value->is_null())
    return std::nullopt;
  return *value;
}

Decoded<PageChannel::Value> PageChannel::decode(const nlohmann::json& value,
                                                shell::WebView& web_view) {
  // Only the web view can turn the reference into a channel. A failure gets one fixed text
  // whatever the cause.
  auto channel = web_view.channel_from_argument(value);
  if (!channel)
    return std::unexpected(std::string("not a channel of the invoking page"));
  return *channel;
}

// Absent, null and malformed records follow the rules of `deserialize_wallet_error`.
Decoded<OptionalWalletError::Value> OptionalWalletError::decode(const nlohmann::json* value,
                                                                shell::WebView&) {
  return deserialize_wallet_error(value);
}

}  // namespace argument_kinds
}  // namespace kivo
