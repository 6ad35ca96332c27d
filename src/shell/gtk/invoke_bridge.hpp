// The native end of the page-side invoke bridge: checks the run key, the compiled grants and the
// command, reads the arguments with the strict reader within the size limit, hands the invocation
// to the dispatch and sends its answer back to the page once.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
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

// One message as the shell script posts it: the array [run key, command name, arguments], the
// arguments being their JSON text, or only the size of that text in bytes when the script found it
// larger than the shell reads. The text stays in the engine, unread, until the key, the command,
// the grants and its size have been checked.
struct PostedInvocation {
  std::string key;
  std::optional<std::string> command;
  // The text, or null when none was sent.
  GObjectRef<JSCValue> arguments;
  // A lower bound of the text's size in bytes: its length in UTF-16 units, or the size the script
  // gave in its place.
  std::size_t arguments_size = 0;
};

// None when the posted value is not such an array with the key as a string; nothing is read past
// the key then. Reads the arguments' length without copying them, in constant time.
std::optional<PostedInvocation> read_posted_invocation(JSCValue* value);

// Returns false when the message is dropped (not this run's key); otherwise the reply has been
// taken over and is answered exactly once. Nothing of the page's JavaScript engine is kept past the
// call: the message's values are read here, and the answer travels as text.
// page: the calling page's address, as the grants are checked against it.
bool receive_invocation(const BridgeContext& bridge, std::shared_ptr<WebView> web_view,
                        const ShellResult<Url>& page, PostedInvocation message,
                        WebKitScriptMessageReply* reply);

}  // namespace kivo::shell::gtk
