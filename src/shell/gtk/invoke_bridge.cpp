#include "shell/gtk/invoke_bridge.hpp"

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/run_key.hpp"
#include "shell/invocation.hpp"
#include "shell/web_view.hpp"

namespace kivo::shell::gtk {

namespace {

// The page promise of one invocation. Touched only on the UI thread; answered at most once.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        ui_thread_(std::this_thread::get_id()) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // WebKit's reply and JavaScript context belong to the UI thread; should the last holder be
    // elsewhere (only when the main loop has already ended) they are left to the process end.
    if (std::this_thread::get_id() != ui_thread_)
      return;
    if (reply_ != nullptr)
      webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void answer(bool resolved, const nlohmann::json& value) {
    answer_text(resolved, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // The page's script reads [1, value] or [0, error].
  void answer_text(bool resolved, std::string_view json_text) {
    if (reply_ == nullptr)
      return;
    const std::string text = std::string(resolved ? "[1," : "[0,") + std::string(json_text) + "]";
    auto js_value = adopt_ref(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, js_value.get());
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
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

bool receive_invocation(const BridgeContext& bridge, std::shared_ptr<WebView> web_view,
                        std::string_view message_text, WebKitScriptMessageReply* reply,
                        JSCContext* js_context) {
  auto message = nlohmann::json::parse(message_text, nullptr, false);
  if (!message.is_object())
    return false;
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string() ||
      !run_key_matches(bridge.run_key, key->get_ref<const std::string&>()))
    return false;

  auto pending = std::make_shared<PendingReply>(reply, js_context);
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    pending->answer(false, refusal_unreadable_invocation());
    return true;
  }
  const std::string name = command->get<std::string>();
  auto page = web_view->current_url();
  if (!page) {
    pending->answer(false, refusal_unreadable_page());
    return true;
  }
  if (!bridge.spec.policy.grant_allows ||
      !bridge.spec.policy.grant_allows(name, web_view->label(), *page)) {
    pending->answer(false, refusal_not_granted(name));
    return true;
  }

  const auto arguments = message.find("args");
  GtkUiThread* ui = &bridge.ui;
  // Answers may come from any worker thread; the page is answered from the UI thread.
  // The sink gives its hold on the reply to the posted work, so the last hold ends on the UI
  // thread.
  Answer answer([pending, ui](bool resolved, std::string json_text) mutable {
    ui->post([pending = std::move(pending), resolved, json_text = std::move(json_text)] {
      pending->answer_text(resolved, json_text);
    });
  });
  Invocation invocation{
      .command = name,
      .web_view = std::move(web_view),
      .app = &bridge.app,
      .arguments = arguments == message.end() ? nlohmann::json::object() : std::move(*arguments),
      .answer = std::move(answer),
  };
  if (!bridge.spec.invoke_handler || !bridge.spec.invoke_handler(std::move(invocation))) {
    // Answered now, so the "ended without an answer" refusal the dropped invocation queued
    // finds the page promise settled already.
    pending->answer(false, refusal_unknown_command(name));
  }
  return true;
}

}  // namespace kivo::shell::gtk
