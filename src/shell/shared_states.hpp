// Long-lived shared state objects, one per type, registered at start-up and found by type.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace kivo::shell {

class SharedStates {
 public:
  // Registering a type twice is a programming error.
  template <class T>
  void add(std::shared_ptr<T> state) {
    if (!objects_.emplace(std::type_index(typeid(T)), std::move(state)).second) {
      fail("shared state registered twice");
    }
  }

  template <class T>
  T* find() const {
    auto found = objects_.find(std::type_index(typeid(T)));
    return found == objects_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

  // Looking up a type that was never registered ends the program.
  template <class T>
  T& get() const {
    T* state = find<T>();
    if (state == nullptr)
      fail("shared state looked up before it was registered");
    return *state;
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }

  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace kivo::shell
