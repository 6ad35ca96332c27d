/*
 * Builds, serializes and reads wallet failure records. Reading takes absent or null as none, an
 * object with "code" and "message" keys, or a two-element array of code then message. Both forms
 * go through `read_fields`, which checks the code before the message, so only the first failing
 * field is reported.
 */
#include "command/wallet_error.hpp"

#include <string_view>

#include "json/json.hpp"

namespace kivo {
namespace {

// `make` uses this code; `wallet_cancelled_error` uses the next one.
constexpr std::int32_t invalid_params_code = -32602;
constexpr std::int32_t user_rejected_code = 4001;

// An integer that `read_i32` turns down is quoted back; any other type is refused by type.
std::expected<std::int32_t, std::string> read_code(const json::Value& value) {
  if (const auto code = json::read_i32(value)) {
    return *code;
  }
  if (value.is_number_integer()) {
    return std::unexpected("invalid value: integer `" + json::write(value) + "`, expected i32");
  }
  return std::unexpected(json::invalid_type(value, "i32"));
}

std::expected<std::string, std::string> read_message(const json::Value& value) {
  if (!value.is_string()) {
    return std::unexpected(json::invalid_type(value, "a string"));
  }
  return value.get<std::string>();
}

std::expected<WalletError, std::string> read_fields(const json::Value& code,
                                                    const json::Value& message) {
  auto read = read_code(code);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  auto text = read_message(message);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  return WalletError{*read, std::move(*text)};
}

std::expected<WalletError, std::string> read_object(const json::Value& object) {
  // A missing code is reported before a missing message. Other keys are not examined.
  const json::Value* code = json::member(object, "code");
  if (code == nullptr) {
    return std::unexpected(json::missing_field("code"));
  }
  const json::Value* message = json::member(object, "message");
  if (message == nullptr) {
    return std::unexpected(json::missing_field("message"));
  }
  return read_fields(*code, *message);
}

std::expected<WalletError, std::string> read_array(const json::Value& array) {
  // For example, [4001] gives "invalid length 1, expected struct WalletError with 2 elements".
  if (array.size() != 2) {
    return std::unexpected("invalid length " + std::to_string(array.size()) +
                           ", expected struct WalletError with 2 elements");
  }
  return read_fields(array[0], array[1]);
}

}  // namespace

// Every record built this way carries the invalid-params code.
WalletError WalletError::make(std::string message) {
  return WalletError{invalid_params_code, std::move(message)};
}

nlohmann::json WalletError::to_value() && {
  // The value's object keeps keys in byte order, which is also the record's field order.
  return nlohmann::json{{"code", code}, {"message", std::move(message)}};
}

// Carries the user-rejected code with fixed text.
WalletError wallet_cancelled_error() {
  return WalletError{user_rejected_code, "Wallet request cancelled."};
}

std::expected<std::optional<WalletError>, std::string> deserialize_wallet_error(
    const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) {
    return std::optional<WalletError>{};
  }
  // A string, number or boolean is refused by type.
  std::expected<WalletError, std::string> error =
      value->is_object()  ? read_object(*value)
      : value->is_array() ? read_array(*value)
                          : std::unexpected(json::invalid_type(*value, "struct WalletError"));
  if (!error) {
    return std::unexpected(std::move(error.error()));
  }
  return std::optional<WalletError>{std::move(*error)};
}

}  // namespace kivo
