#include "loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kivo::testing {

LoopbackListener::LoopbackListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so bind lets the kernel choose one, and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is captured before close() can overwrite it.
    std::error_code error(errno, std::system_category());
    if (fd_ >= 0) {
      close(fd_);
    }
    throw std::system_error(error, "loopback listener");
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  close(fd_);
}

bool LoopbackListener::connection_arrived() const {
  pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
  // The zero timeout makes this a check, not a wait; because nothing accepts, a connection stays
  // pending, so once true the answer stays true.
  return poll(&ready, 1, 0) == 1;
}

}  // namespace kivo::testing
