/*
 * Runs config::generated_context on a new thread whose stack is sized to
 * configuration_thread_stack, then joins it. The result passes back through a ConfigurationWork
 * value on the caller's stack, written by the thread and read only after the join.
 */
#include "main/configuration_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

struct ConfigurationWork {
  const config::AssetTable* table;
  std::shared_ptr<const config::CompiledConfig> built;
};

void* build_on_this_thread(void* pointer) {
  auto* work = static_cast<ConfigurationWork*>(pointer);
  // Any exception ends the process at once with code 101, with no stack unwinding and no exit
  // handlers run.
  try {
    work->built =
        std::make_shared<const config::CompiledConfig>(config::generated_context(*work->table));
  } catch (...) {
    std::fputs("the generated context failed during creation\n", stderr);
    std::_Exit(101);
  }
  return nullptr;
}

}  // namespace

std::expected<std::shared_ptr<const config::CompiledConfig>, std::string> build_configuration(
    const config::AssetTable& table) {
  ConfigurationWork work{&table, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // If the stack size cannot be set, no thread is created and that error code becomes the failure
  // text.
  int failure = pthread_attr_setstacksize(&attributes, configuration_thread_stack);
  pthread_t thread{};
  if (failure == 0)
    failure = pthread_create(&thread, &attributes, &build_on_this_thread, &work);
  pthread_attr_destroy(&attributes);
  if (failure != 0)
    return std::unexpected(std::string(std::strerror(failure)));
  // The join keeps `work` alive until the thread is done with it.
  pthread_join(thread, nullptr);
  return std::move(work.built);
}

}  // namespace kivo
