// A channel for one value from one sender to one receiver. The receiver learns at once when the
// sender is dropped without sending.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/runtime/clock.hpp"
#include "shell/runtime/detail/suspension.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::shell {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  std::shared_ptr<Suspension> waiting;

  // Called with the mutex held; completing only queues the receiver's resumption.
  void wake_receiver() {
    if (waiting)
      std::exchange(waiting, nullptr)->complete(true);
  }
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // False when the receiver is gone; the value is then dropped.
  bool send(T value) && {
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    if (!state->receiver_alive)
      return false;
    state->value.emplace(std::move(value));
    state->wake_receiver();
    return true;
  }

 private:
  void drop() {
    if (!state_)
      return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    state->wake_receiver();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  ~OneShotReceiver() {
    if (!state_)
      return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }

  // The value; none when the deadline passed or the sender was dropped without sending.
  Task<std::optional<T>> receive_until(Runtime& runtime, MonotonicTime deadline) {
    auto state = state_;
    co_await runtime.suspend_until(deadline, [&](std::shared_ptr<detail::Suspension> suspension) {
      std::lock_guard lock(state->mutex);
      if (state->value || !state->sender_alive)
        suspension->complete(true);
      else
        state->waiting = std::move(suspension);
    });
    std::optional<T> outcome;
    {
      std::lock_guard lock(state->mutex);
      state->waiting.reset();
      outcome = std::exchange(state->value, std::nullopt);
    }
    co_return outcome;
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace kivo::shell
