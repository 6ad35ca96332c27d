/*
 * Runs work posted from any thread on the GLib main loop, in post order: post queues it under the
 * mutex and adds at most one idle source, and drain runs the whole batch. The destructor cuts the
 * poster off and drops whatever is still queued.
 */
#include "shell/gtk/gtk_ui_thread.hpp"

#include <utility>

namespace kivo::shell::gtk {

void UiPoster::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (ui_ != nullptr)
    ui_->post(std::move(work));
}

void UiPoster::queue_gone() {
  std::lock_guard lock(mutex_);
  ui_ = nullptr;
}

GtkUiThread::~GtkUiThread() {
  // Done first, so holders of the poster stop reaching this object before it closes.
  poster_->queue_gone();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (source_ != 0)
      g_source_remove(source_);
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: dropping an answer may post again, which closed_ now refuses.
  dropped.clear();
}

void GtkUiThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_)
    return;
  queue_.push_back(std::move(work));
  if (source_ == 0)
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkUiThread::drain, this, nullptr);
}

gboolean GtkUiThread::drain(gpointer self) {
  auto* ui = static_cast<GtkUiThread*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(ui->mutex_);
    // Cleared before the batch runs, so work posted during it gets a new idle source and runs in a
    // later batch.
    ui->source_ = 0;
    batch.swap(ui->queue_);
  }
  for (auto& work : batch)
    work();
  return G_SOURCE_REMOVE;
}

}  // namespace kivo::shell::gtk
