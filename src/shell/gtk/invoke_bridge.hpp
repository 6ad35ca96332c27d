// The native end of the page-side invoke bridge: checks the run key, the compiled grants and the
// command, reads the arguments with the strict reader within the size limit, hands the invocation
// to the dispatch and sends its answer back to the page once.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_spec.hpp"
#include "shell/gtk/gobject_ref.hpp"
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

// One message as the shell script posts it: the array [run key, command name, arguments text].
// The arguments stay unread text until the key, the command and the grants have been checked.
struct PostedInvocation {
  std::string key;
  std::optional<std::string> command;
  GBytesRef arguments;
};

// None when the posted value is not such an array with the key as a string; nothing is read past
// the key then.
std::optional<PostedInvocation> read_posted_invocation(JSCValue* value);

// Returns false when the message is dropped (not this run's key); otherwise the reply has been
// taken over and is answered exactly once.
bool receive_invocation(const BridgeContext& bridge, std::shared_ptr<WebView> web_view,
                        PostedInvocation message, WebKitScriptMessageReply* reply,
                        JSCContext* js_context);

}  // namespace kivo::shell::gtk
