// Memory for a whole update package, which is held in memory until it is verified and installed.
#pragma once

#include <cstddef>
#include <string>

namespace kivo::shell {

// An empty text with room for `capacity` bytes. Its pages are asked for as huge pages: filling
// 50 MB page by page costs thousands of page faults, which on a virtual machine take longer than
// the download itself. Where the system gives none, the buffer is an ordinary one.
std::string package_buffer(std::size_t capacity);

}  // namespace kivo::shell
