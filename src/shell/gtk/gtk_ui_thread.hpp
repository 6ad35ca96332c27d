// Runs posted work on the GTK main loop's thread, strictly in post order.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "shell/runtime/ui_thread.hpp"

namespace kivo::shell::gtk {

class GtkUiThread final : public UiThread {
 public:
  GtkUiThread() = default;
  GtkUiThread(const GtkUiThread&) = delete;
  GtkUiThread& operator=(const GtkUiThread&) = delete;
  // Drops whatever is still queued; the main loop must no longer run it.
  ~GtkUiThread() override;

  void post(std::function<void()> work) override;

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  // One idle source drains the whole queue, so work posted from any thread keeps its order.
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace kivo::shell::gtk
