#include "shell/runtime/detail/suspension.hpp"

#include <vector>

#include <asio/execution_context.hpp>

namespace kivo::shell::detail {

Suspension::Suspension(std::shared_ptr<Parking> parking, Resume resume)
    : resume_(std::move(resume)), parking_(std::move(parking)) {}

bool Suspension::complete(bool happened) {
  Resume resume_now;
  {
    std::lock_guard lock(mutex_);
    if (done_)
      return false;
    done_ = true;
    outcome_ = happened;
    if (arming_)
      return true;
    resume_now = std::move(resume_);
  }
  resume(std::move(resume_now), happened);
  return true;
}

void Suspension::end_arming() {
  Resume resume_now;
  bool happened = false;
  {
    std::lock_guard lock(mutex_);
    arming_ = false;
    if (!done_ || !resume_)
      return;
    resume_now = std::move(resume_);
    happened = outcome_;
  }
  resume(std::move(resume_now), happened);
}

void Suspension::resume(Resume resume_now, bool happened) {
  parking_->forget(this);
  resume_now(happened);
}

bool Suspension::finished() {
  std::lock_guard lock(mutex_);
  return done_;
}

Suspension::Resume Suspension::release() {
  std::lock_guard lock(mutex_);
  if (done_)
    return nullptr;
  done_ = true;
  return std::move(resume_);
}

std::shared_ptr<Suspension> Parking::park(Suspension::Resume resume) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return nullptr;  // resume goes out of scope here, releasing the coroutine
  }
  // The suspension keeps its Parking alive so that a late completion never touches freed memory.
  auto suspension = std::make_shared<Suspension>(shared_from_this(), std::move(resume));
  parked_.emplace(suspension.get(), suspension);
  return suspension;
}

void Parking::forget(Suspension* suspension) {
  std::shared_ptr<Suspension> forgotten;
  std::lock_guard lock(mutex_);
  auto found = parked_.find(suspension);
  if (found != parked_.end()) {
    forgotten = std::move(found->second);
    parked_.erase(found);
  }
}

void Parking::close() {
  std::unordered_map<Suspension*, std::shared_ptr<Suspension>> parked;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    parked.swap(parked_);
  }
  // Released outside every lock: releasing a coroutine queues the destruction of its frame.
  std::vector<Suspension::Resume> released;
  for (auto& [pointer, suspension] : parked)
    released.push_back(suspension->release());
}

namespace {

// Ties a Parking to its execution context: the context's shutdown releases what is still parked,
// before the context destroys the work it has queued.
class ParkingService final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit ParkingService(asio::execution_context& context)
      : asio::execution_context::service(context), parking_(std::make_shared<Parking>()) {}

  Parking& parking() { return *parking_; }

 private:
  void shutdown() override { parking_->close(); }

  std::shared_ptr<Parking> parking_;
};

}  // namespace

Parking& parking_of(asio::execution_context& context) {
  return asio::use_service<ParkingService>(context).parking();
}

}  // namespace kivo::shell::detail
