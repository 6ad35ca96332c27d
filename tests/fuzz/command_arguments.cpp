// A page invocation as the invoke bridge reads it (one JSON message, its arguments under "args"),
// decoded by every argument kind under the names the commands use. Every refusal is text that
// reaches the page as a JSON string; every decoded value is the argument's own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "command/argument_kinds.hpp"
#include "command/command_definition.hpp"
#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "shell/testing/test_app.hpp"

namespace {

using kivo::fuzz::check;
namespace json = kivo::json;
namespace kinds = kivo::argument_kinds;

// The invoking page; built once, as every input is invoked from the same market page.
kivo::shell::WebView& invoking_page() {
  // Function-local statics are built on the first call and kept for the process, so every input
  // decodes against the same "market" page.
  static kivo::shell::testing::TestApp app;
  static const std::shared_ptr<kivo::shell::testing::TestWebView> page =
      app.open_page("market", "https://127.0.0.10/market");
  return *page;
}

template <class T>
void check_refusal(const kivo::Decoded<T>& decoded) {
  if (decoded)
    return;
  check(!decoded.error().empty(), "a refusal has a reason");
  const auto read_back = json::parse(json::write(decoded.error()));
  check(read_back && *read_back == decoded.error(), "a refusal reaches the page as its own text");
}

template <class Kind>
void decode_required(const kivo::shell::Invocation& invocation, std::string_view key) {
  // The lookup can refuse on its own, which is checked; when it succeeds, an absent key gives a
  // null pointer, and required kinds stop there.
  const auto value = kivo::command_detail::argument_value(invocation, key);
  check_refusal(value);
  if (!value || *value == nullptr)
    return;
  const auto decoded = Kind::decode(**value, invoking_page());
  check_refusal(decoded);
  if constexpr (std::is_same_v<Kind, kinds::String>) {
    check(decoded.has_value() == (*value)->is_string(), "only strings decode as strings");
    if (decoded)
      check(*decoded == (*value)->template get<std::string>(), "a string decodes to itself");
  } else if constexpr (std::is_same_v<Kind, kinds::U64>) {
    // A decoded value other than zero must come from a JSON unsigned number, and the check below
    // requires it to equal the JSON it came from.
    check(!decoded || (*value)->is_number_unsigned() || *decoded == 0,
          "only non-negative integers decode as u64");
    if (decoded)
      check(json::Value(*decoded) == **value, "an integer decodes to itself");
  } else if constexpr (std::is_same_v<Kind, kinds::Boolean>) {
    // Both directions hold: every boolean decodes, and nothing else does.
    check(decoded.has_value() == (*value)->is_boolean(), "only true and false decode as booleans");
  } else if constexpr (std::is_same_v<Kind, kinds::AnyJson>) {
    check(decoded && *decoded == **value, "any value decodes to itself");
  }
}

template <class Kind>
void decode_optional(const kivo::shell::Invocation& invocation, std::string_view key) {
  const auto value = kivo::command_detail::argument_value(invocation, key);
  check_refusal(value);
  if (!value)
    return;
  // Optional kinds are handed the pointer itself, so an absent key is decoded as well.
  const auto decoded = Kind::decode(*value, invoking_page());
  check_refusal(decoded);
  if (decoded && (*value == nullptr || (*value)->is_null()))
    check(!decoded->has_value(), "an absent or null optional argument decodes to none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs that are not JSON, or not an object, are skipped.
  const auto message = json::parse(kivo::fuzz::text_of(data, size));
  if (!message || !message->is_object())
    return 0;
  // Without "args" every key is absent, so only the absent path of each decoder runs.
  const json::Value* given = json::member(*message, "args");
  // No web view, no app, and an answer that ignores results: the decoders get their page from
  // invoking_page instead.
  const kivo::shell::Invocation arguments{
      .command = "fuzz",
      .web_view = nullptr,
      .app = nullptr,
      .arguments = given != nullptr ? *given : json::Value::object(),
      .answer = kivo::shell::Answer([](bool, const std::string&) {}),
  };

  // Every decoder reads its own key from the same arguments, so one input exercises all the kinds
  // at once.
  decode_required<kinds::String>(arguments, "method");
  decode_required<kinds::AnyJson>(arguments, "params");
  decode_required<kinds::U64>(arguments, "id");
  decode_required<kinds::U64>(arguments, "epoch");
  decode_required<kinds::Boolean>(arguments, "visible");
  decode_required<kinds::PageChannel>(arguments, "channel");
  decode_optional<kinds::OptionalString>(arguments, "value");
  decode_optional<kinds::OptionalAnyJson>(arguments, "result");
  decode_optional<kinds::OptionalWalletError>(arguments, "failure");
  return 0;
}
