// The one way a coroutine of the run time waits for something other than another coroutine: it
// parks as a Suspension, and whatever it waits for completes that Suspension once. The completion
// resumes the coroutine on its own executor, never inline on the completing thread.
//
// Parked coroutines are owned by the Parking of their execution context rather than by what they
// wait for, so that shutting the run time down can release every parked coroutine while the run
// time and the shared state their frames refer to still exist.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/runtime/task.hpp"

namespace kivo::shell::detail {

class Parking;

class Suspension {
 public:
  // Given true when the awaited event happened, false when the deadline passed.
  using Resume = std::move_only_function<void(bool)>;

  Suspension(std::shared_ptr<Parking> parking, Resume resume);
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

  // The first call resumes the coroutine with this outcome and gives true; later calls do nothing.
  // A completion while the suspension is being armed takes effect when arming ends.
  bool complete(bool happened);
  bool finished();
  // Arming is over: from here on the coroutine may resume, and its frame may be gone, at any time.
  void end_arming();

 private:
  friend class Parking;
  Resume release();
  void resume(Resume resume, bool happened);

  std::mutex mutex_;
  bool done_ = false;
  bool arming_ = true;
  bool outcome_ = false;
  Resume resume_;
  std::shared_ptr<Parking> parking_;
};

class Parking : public std::enable_shared_from_this<Parking> {
 public:
  // Parks a coroutine; none once the run time has shut down (the coroutine is then released).
  std::shared_ptr<Suspension> park(Suspension::Resume resume);
  void forget(Suspension* suspension);
  // Releases every parked coroutine without resuming it; nothing parks afterwards.
  void close();

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::unordered_map<Suspension*, std::shared_ptr<Suspension>> parked_;
};

// The Parking of an execution context, created with it and closed when the context shuts down.
Parking& parking_of(asio::execution_context& context);

// Parks the calling coroutine and hands its Suspension to arm, which must make sure that something
// completes it. Gives the outcome that completed it. Arming may complete the suspension at once;
// the coroutine still resumes only after arm has returned, so arm may use the coroutine's locals.
template <class Arm>
Task<bool> suspend(Arm arm) {
  auto initiation = [&arm](auto handler) {
    auto executor = asio::get_associated_executor(handler);
    auto& parking = parking_of(asio::query(executor, asio::execution::context));
    auto suspension = parking.park([handler = std::move(handler)](bool happened) mutable {
      auto resume_on = asio::get_associated_executor(handler);
      asio::post(resume_on, [handler = std::move(handler), happened]() mutable {
        std::move(handler)(happened);
      });
    });
    if (suspension) {
      arm(suspension);
      suspension->end_arming();
    }
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      initiation, asio::use_awaitable);
}

}  // namespace kivo::shell::detail
