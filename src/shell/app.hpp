// The application handle every command body and hook receives. Window and web-view methods run on
// the UI thread only; runtime(), states(), local_origin() and data_folder() may be used anywhere.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/opener.hpp"
#include "shell/shared_states.hpp"
#include "shell/shell_error.hpp"
#include "shell/window.hpp"

namespace kivo::shell {

class Runtime;

// The origin under which the shell serves its compiled-in pages, e.g. kivo://localhost/wallet.html.
struct LocalOrigin {
  std::string scheme;
  std::string host;
};

class App {
 public:
  virtual ~App() = default;

  virtual ShellResult<std::shared_ptr<Window>> create_window(const WindowSpec& spec) = 0;
  virtual std::shared_ptr<Window> find_window(std::string_view label) const = 0;
  virtual std::shared_ptr<WebView> find_web_view(std::string_view label) const = 0;

  virtual Runtime& runtime() = 0;
  virtual SharedStates& states() = 0;
  virtual Opener& opener() = 0;
  virtual const LocalOrigin& local_origin() const = 0;
  // The per-user data folder: the user's data home joined with the identifier.
  virtual const std::filesystem::path& data_folder() const = 0;

  // Ends the event loop with this exit code; fails when the loop cannot be ended.
  virtual ShellResult<> exit(int code) = 0;
  // Starts `program` in this one's place with the same arguments (the running program itself, or
  // the one an update installed), and only then ends the event loop. Fails when it cannot be
  // started; this program then goes on as it was, its windows in place.
  virtual ShellResult<> restart(const std::filesystem::path& program) = 0;
  // Releases windows, web views and plug-in state before the process is ended directly.
  virtual void clean_up_before_exit() = 0;

  template <class T>
  T& state() {
    return states().get<T>();
  }
};

}  // namespace kivo::shell
