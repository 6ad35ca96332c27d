// A unit of asynchronous work: a C++20 coroutine on the run time's executors.
#pragma once

#include <asio/awaitable.hpp>

namespace kivo::shell {

template <class T = void>
using Task = asio::awaitable<T>;

}  // namespace kivo::shell
