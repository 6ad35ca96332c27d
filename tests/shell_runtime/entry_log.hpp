#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace kivo::shell {

// What tasks on several threads did, in the order they did it.
template <typename Entry>
class EntryLog {
 public:
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<Entry> read() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace kivo::shell
