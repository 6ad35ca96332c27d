// Memory for a whole update package, which is held in memory until it is verified and installed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::shell {

// An empty text with room for `capacity` bytes. Its pages are asked for as huge pages: filling
// 50 MB page by page costs thousands of page faults, which on a virtual machine take longer than
// the download itself. Where the system gives none, the buffer is an ordinary one.
std::string package_buffer(std::size_t capacity);

// The room a package buffer grows to when it must hold `needed` (at most `limit`) bytes: the
// smallest of limit, limit / 2, limit / 4, ... that holds them. A small package stays small, and
// the growth that copies most moves limit / 2 bytes into room for limit, so the old and the new
// buffer together never hold more than the limit.
std::size_t package_capacity(std::size_t needed, std::size_t limit);

// Appends a piece of a package as it arrives. A buffer without room for it (the package announced
// no length) grows as package_capacity says. False, with the buffer unchanged, when the piece
// would take the package above `limit` bytes.
bool append_package_piece(std::string& package, std::string_view piece, std::size_t limit);

}  // namespace kivo::shell
