// The shell's own script, injected first into every top-level document of every web view. It
// defines window.__kivoShell (invoke and Channel) and the delivery point of page channels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::shell::gtk {

// The script message handler the shell script posts to.
inline constexpr std::string_view message_handler_name = "kivoShell";
// The text a page channel's toJSON() gives before its id.
inline constexpr std::string_view channel_reference_prefix = "__kivoChannel:";

// max_arguments_bytes: the largest arguments, as UTF-8 JSON text, that the native side reads.
std::string shell_script(std::string_view run_key, std::size_t max_arguments_bytes);

// The script that hands one JSON text message to a channel of the page now shown.
std::string channel_delivery_script(std::string_view channel_id, std::string_view json_text);

// A channel id as the shell script makes them: the document's random token, ".", a counter.
bool is_channel_id(std::string_view id);

}  // namespace kivo::shell::gtk
