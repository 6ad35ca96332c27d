// Who invoked a command: the invoking web view and, through it, the running application.
#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/web_view.hpp"

namespace kivo {

struct CommandCaller {
  shell::App& app;
  std::shared_ptr<shell::WebView> web_view;
};

}  // namespace kivo
