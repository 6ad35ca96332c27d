// The kinds of command arguments and the JSON each accepts. Each kind decodes the value under its
// argument's key into its Value, or gives the reason of the refusal, which the dispatch wraps into
// the shell's invalid-argument text. A required kind is given only a present value (the dispatch
// refuses an absent key itself); an optional kind is given a null pointer for an absent key.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/wallet_error.hpp"
#include "json/json.hpp"
#include "shell/page_channel.hpp"
#include "shell/web_view.hpp"

namespace kivo {

template <class T>
using Decoded = std::expected<T, std::string>;

using json::invalid_type;
using json::missing_field;

namespace argument_kinds {

struct String {
  static constexpr bool optional = false;
  using Value = std::string;
  static Decoded<Value> decode(const nlohmann::json& value, shell::WebView& web_view);
};

// Only the literals true and false: not 0 or 1, not "true".
struct Boolean {
  static constexpr bool optional = false;
  using Value = bool;
  static Decoded<Value> decode(const nlohmann::json& value, shell::WebView& web_view);
};

// A JSON integer written without fraction or exponent, 0 to 2^64 - 1.
struct U64 {
  static constexpr bool optional = false;
  using Value = std::uint64_t;
  static Decoded<Value> decode(const nlohmann::json& value, shell::WebView& web_view);
};

// Absent or null: none.
struct OptionalString {
  static constexpr bool optional = true;
  using Value = std::optional<std::string>;
  static Decoded<Value> decode(const nlohmann::json* value, shell::WebView& web_view);
};

// Any value, null included, but the key must be present.
struct AnyJson {
  static constexpr bool optional = false;
  using Value = nlohmann::json;
  static Decoded<Value> decode(const nlohmann::json& value, shell::WebView& web_view);
};

// Absent or null: none; anything else as it is.
struct OptionalAnyJson {
  static constexpr bool optional = true;
  using Value = std::optional<nlohmann::json>;
  static Decoded<Value> decode(const nlohmann::json* value, shell::WebView& web_view);
};

// A channel object the invoking page created; an ordered channel back to that page. Turning the
// reference into a channel is a web-view operation, so only UI-thread commands take this kind.
struct PageChannel {
  static constexpr bool optional = false;
  using Value = std::shared_ptr<shell::PageChannel>;
  static constexpr bool needs_ui_thread = true;
  static Decoded<Value> decode(const nlohmann::json& value, shell::WebView& web_view);
};

// The failure record a wallet page hands back; absent or null: none.
struct OptionalWalletError {
  static constexpr bool optional = true;
  using Value = std::optional<WalletError>;
  static Decoded<Value> decode(const nlohmann::json* value, shell::WebView& web_view);
};

}  // namespace argument_kinds
}  // namespace kivo
