#include "shell/gtk/gtk_page_channel.hpp"

#include <utility>

#include "shell/gtk/shell_script.hpp"

namespace kivo::shell::gtk {

GtkPageChannel::GtkPageChannel(GtkUiThread& ui, std::weak_ptr<GtkShellWebView> web_view,
                               std::shared_ptr<const DocumentState> document,
                               std::string channel_id)
    : ui_(ui),
      web_view_(std::move(web_view)),
      document_(std::move(document)),
      generation_(document_->generation.load()),
      channel_id_(std::move(channel_id)) {}

bool GtkPageChannel::page_is_there() const {
  return document_->alive.load() && document_->generation.load() == generation_;
}

ShellResult<> GtkPageChannel::send(std::string_view json_text) {
  if (!page_is_there())
    return shell_failure("the page of this channel is gone");
  auto script = channel_delivery_script(channel_id_, json_text);
  ui_.post([web_view = web_view_, document = document_, generation = generation_,
            script = std::move(script)] {
    // The document may have changed since the send; the page's channel ids are per document as
    // well, so a late message can never reach a channel of the next page.
    auto view = web_view.lock();
    if (view && document->alive.load() && document->generation.load() == generation)
      (void)view->evaluate_script(script);
  });
  return {};
}

}  // namespace kivo::shell::gtk
