// Everything the program hands the shell to build its application. Each backend (GTK, testing)
// builds an App from it and runs the set-up hook once when its event loop starts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "shell/shared_states.hpp"
#include "url/url.hpp"

namespace kivo::shell {

// What the shell serves on its local origin and which page may invoke which command.
struct ShellPolicy {
  // Decompressed bytes of a compiled-in file ("/wallet.html"), or none.
  std::function<std::optional<std::string>(std::string_view path)> asset;
  // The Content-Security-Policy header value of a served ".html" path.
  std::function<std::string(std::string_view path)> content_security_policy;
  // Whether the compiled grants let this web view, on this page, invoke the command.
  std::function<bool(std::string_view command, std::string_view web_view_label, const Url& page)>
      grant_allows;
  // The largest arguments text, in bytes, that the shell reads; a larger one is refused before it
  // is parsed. The program sets the largest that any of its commands can legitimately carry.
  std::size_t max_arguments_bytes = 1 << 20;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

struct AppSpec {
  std::string identifier;  // names the per-user data folder and the single-instance guard
  ShellPolicy policy;
  WindowIcon window_icon;
  SharedStates states;
  InvokeHandler invoke_handler;
  // Runs once on the UI thread when the event loop starts; an error ends the program.
  std::function<ShellResult<>(App&)> setup;
  // The single-instance guard's callback: a second start handed over its arguments and folder.
  std::function<void(App&, const std::vector<std::string>& arguments, const std::string& folder)>
      on_second_start;
};

}  // namespace kivo::shell
