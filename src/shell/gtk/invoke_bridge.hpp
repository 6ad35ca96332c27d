// The native end of the page-side invoke bridge: checks the run key, the compiled grants and the
// command, hands the invocation to the dispatch and sends its answer back to the page once.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "shell/app_spec.hpp"
#include "shell/gtk/gtk_ui_thread.hpp"

namespace kivo::shell::gtk {

// The shell's own refusals, as plain strings.
std::string refusal_unreadable_invocation();
std::string refusal_unreadable_page();
std::string refusal_not_granted(std::string_view command);
std::string refusal_unknown_command(std::string_view command);

struct BridgeContext {
  App& app;
  const AppSpec& spec;
  std::string_view run_key;
  GtkUiThread& ui;
};

// Takes one posted message text. Returns false when the message is dropped (no run key, or not
// the key of this run); otherwise the reply has been taken over and is answered exactly once.
bool receive_invocation(const BridgeContext& bridge, std::shared_ptr<WebView> web_view,
                        std::string_view message_text, WebKitScriptMessageReply* reply,
                        JSCContext* js_context);

}  // namespace kivo::shell::gtk
