// An ordered channel from native code to one page channel object of one document. Messages go
// through the UI queue, which keeps their send order, and are handed to the page by a script.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/gtk_ui_thread.hpp"
#include "shell/gtk/gtk_web_view.hpp"
#include "shell/page_channel.hpp"

namespace kivo::shell::gtk {

class GtkPageChannel final : public PageChannel {
 public:
  GtkPageChannel(GtkUiThread& ui, std::weak_ptr<GtkShellWebView> web_view,
                 std::shared_ptr<const DocumentState> document, std::string channel_id);

  // Safe from any thread.
  ShellResult<> send(std::string_view json_text) override;

 private:
  bool page_is_there() const;

  GtkUiThread& ui_;
  std::weak_ptr<GtkShellWebView> web_view_;
  std::shared_ptr<const DocumentState> document_;
  std::uint64_t generation_;
  std::string channel_id_;
};

}  // namespace kivo::shell::gtk
