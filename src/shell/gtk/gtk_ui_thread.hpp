// Runs posted work on the GTK main loop's thread, strictly in post order.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/runtime/ui_thread.hpp"

namespace kivo::shell::gtk {

class GtkUiThread;

// Reaches the UI queue from anywhere, for as long as anyone holds it: once the queue is gone,
// posting does nothing.
class UiPoster {
 public:
  explicit UiPoster(GtkUiThread* ui) : ui_(ui) {}
  // Whether the caller runs on the thread that built the queue, the one running the main loop.
  bool is_ui_thread() const { return std::this_thread::get_id() == owner_; }
  void post(std::function<void()> work);
  void queue_gone();

 private:
  std::mutex mutex_;
  GtkUiThread* ui_;
  const std::thread::id owner_ = std::this_thread::get_id();
};

class GtkUiThread final : public UiThread {
 public:
  GtkUiThread() = default;
  GtkUiThread(const GtkUiThread&) = delete;
  GtkUiThread& operator=(const GtkUiThread&) = delete;
  // Drops whatever is still queued; the main loop must no longer run it.
  ~GtkUiThread() override;

  void post(std::function<void()> work) override;
  const std::shared_ptr<UiPoster>& poster() const { return poster_; }

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  // One idle source drains the whole queue, so work posted from any thread keeps its order.
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
  bool closed_ = false;
  std::shared_ptr<UiPoster> poster_ = std::make_shared<UiPoster>(this);
};

// A shared object holding GTK or WebKit objects. A task may drop the last reference on a worker;
// the object is then destroyed on the UI thread, the only one where those objects may be
// released. Once the UI queue has gone it is left to the end of the process.
template <class T, class... Args>
std::shared_ptr<T> make_ui_owned(const GtkUiThread& ui, Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [poster = ui.poster()](T* object) {
    if (poster->is_ui_thread())
      delete object;
    else
      poster->post([object] { delete object; });
  });
}

}  // namespace kivo::shell::gtk
