#include "shell/gtk/invoke_bridge.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "json/json.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/run_key.hpp"
#include "shell/invocation.hpp"
#include "shell/web_view.hpp"

namespace kivo::shell::gtk {

namespace {

// The page promise of one invocation. Touched only on the UI thread; answered at most once.
//
// The answer travels as the text of the reply's error message, which the shell script reads from
// the rejection: no JavaScript value is made on this side. The value a script message arrives in
// belongs to a JavaScript context that the engine shares, drops after some idle seconds and makes
// anew; a reply that held that context, or made a value in it, seconds later kept an engine alive
// beside the current one and tore it down there, which corrupted the other's heap.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply)
      : reply_(webkit_script_message_reply_ref(reply)), ui_thread_(std::this_thread::get_id()) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // WebKit's reply belongs to the UI thread; should the last holder be elsewhere (only when the
    // main loop has already ended) it is left to the process end.
    if (reply_ != nullptr && std::this_thread::get_id() == ui_thread_)
      webkit_script_message_reply_unref(reply_);
  }

  void answer(bool resolved, const nlohmann::json& value) {
    answer_text(resolved, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // The page's script reads [1, value] or [0, error].
  void answer_text(bool resolved, std::string_view json_text) {
    if (reply_ == nullptr)
      return;
    const std::string text = std::string(resolved ? "[1," : "[0,") + std::string(json_text) + "]";
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  std::thread::id ui_thread_;
};

}  // namespace

std::string refusal_unreadable_invocation() {
  return "The invocation could not be read.";
}
std::string refusal_unreadable_page() {
  return "The address of the calling page could not be read.";
}
std::string refusal_not_granted(std::string_view command) {
  return "The command " + std::string(command) + " is not allowed on this page.";
}
std::string refusal_unknown_command(std::string_view command) {
  return "The command " + std::string(command) + " was not found.";
}

namespace {

GObjectRef<JSCValue> element(JSCValue* array, guint index) {
  return adopt_ref(jsc_value_object_get_property_at_index(array, index));
}

std::optional<std::string> string_value(JSCValue* value) {
  if (!jsc_value_is_string(value))
    return std::nullopt;
  GBytesRef bytes(jsc_value_to_string_as_bytes(value));
  return std::string(bytes_text(bytes.get()));
}

// A size the script announced in place of the text. Anything but a whole number of bytes reads as
// larger than every limit, so it is refused as too large.
std::size_t announced_size(JSCValue* value) {
  const double size = jsc_value_to_double(value);
  return size >= 0 && size < 0x1p53 ? static_cast<std::size_t>(size) : SIZE_MAX;
}

// The length of a string in UTF-16 units, read from the engine's string without copying it.
std::size_t string_length(JSCValue* text) {
  auto length = adopt_ref(jsc_value_object_get_property(text, "length"));
  return length && jsc_value_is_number(length.get()) ? announced_size(length.get()) : SIZE_MAX;
}

std::string too_large_reason(std::size_t max_bytes) {
  return "the arguments are larger than " + std::to_string(max_bytes) + " bytes";
}

struct ReadArguments {
  std::expected<nlohmann::json, std::string> value;
  bool too_large = false;
};

// The arguments as the dispatch takes them, or why they could not be read. Each UTF-16 unit takes
// at least one byte, so a text longer than the limit is refused before it is copied out of the
// engine; a shorter one is copied (at most three bytes a unit), measured and only then parsed.
ReadArguments read_arguments(const PostedInvocation& message, std::size_t max_bytes) {
  auto too_large = [&] {
    return ReadArguments{std::unexpected(too_large_reason(max_bytes)), true};
  };
  if (message.arguments_size > max_bytes)
    return too_large();
  if (!message.arguments)
    return {std::unexpected(std::string("the arguments are not a JSON text"))};
  GBytesRef bytes(jsc_value_to_string_as_bytes(message.arguments.get()));
  const std::string_view text = bytes_text(bytes.get());
  if (text.size() > max_bytes)
    return too_large();
  return {json::parse(text)};
}

}  // namespace

std::optional<PostedInvocation> read_posted_invocation(JSCValue* value) {
  if (!jsc_value_is_array(value))
    return std::nullopt;
  auto key = string_value(element(value, 0).get());
  if (!key)
    return std::nullopt;
  PostedInvocation message{.key = std::move(*key), .command = {}, .arguments = nullptr};
  message.command = string_value(element(value, 1).get());
  auto arguments = element(value, 2);
  if (jsc_value_is_string(arguments.get())) {
    message.arguments_size = string_length(arguments.get());
    message.arguments = std::move(arguments);
  } else if (jsc_value_is_number(arguments.get())) {
    message.arguments_size = announced_size(arguments.get());
  }
  return message;
}

bool receive_invocation(const BridgeContext& bridge, std::shared_ptr<WebView> web_view,
                        const ShellResult<Url>& page, PostedInvocation message,
                        WebKitScriptMessageReply* reply) {
  if (!run_key_matches(bridge.run_key, message.key))
    return false;

  auto pending = std::make_shared<PendingReply>(reply);
  if (!message.command) {
    pending->answer(false, refusal_unreadable_invocation());
    return true;
  }
  const std::string name = std::move(*message.command);
  if (!page) {
    pending->answer(false, refusal_unreadable_page());
    return true;
  }
  if (!bridge.spec.policy.grant_allows ||
      !bridge.spec.policy.grant_allows(name, web_view->label(), *page)) {
    pending->answer(false, refusal_not_granted(name));
    return true;
  }

  // No page can make the UI thread copy or parse more than the largest arguments of a command.
  auto [arguments, too_large] = read_arguments(message, bridge.spec.policy.max_arguments_bytes);
  message.arguments.reset();
  GtkUiThread* ui = &bridge.ui;
  // Answers may come from any worker thread; the page is answered from the UI thread. An answer
  // given on the UI thread (a UI-thread command, a staged one settled at its start) goes to the
  // page at once, without a turn of the main loop; one from a worker is posted, and the sink gives
  // its hold on the reply to the posted work, so the last hold ends on the UI thread.
  Answer answer([pending, ui](bool resolved, std::string json_text) mutable {
    if (ui->poster()->is_ui_thread()) {
      pending->answer_text(resolved, json_text);
      return;
    }
    ui->post([pending = std::move(pending), resolved, json_text = std::move(json_text)] {
      pending->answer_text(resolved, json_text);
    });
  });
  Invocation invocation{
      .command = name,
      .web_view = std::move(web_view),
      .app = &bridge.app,
      .arguments = arguments ? std::move(*arguments) : nlohmann::json(),
      .answer = std::move(answer),
      .unreadable_arguments = arguments ? std::string() : std::move(arguments.error()),
      .arguments_too_large = too_large,
  };
  if (!bridge.spec.invoke_handler || !bridge.spec.invoke_handler(std::move(invocation))) {
    // Answered now, so the "ended without an answer" refusal the dropped invocation queued
    // finds the page promise settled already.
    pending->answer(false, refusal_unknown_command(name));
  }
  return true;
}

}  // namespace kivo::shell::gtk
