#pragma once

#include <cstdint>

namespace kivo::testing {

// A TCP socket on 127.0.0.1 that listens but never accepts: the kernel completes a connection's
// handshake and then nothing ever answers. It also tells whether any connection came in at all.
class LoopbackListener {
 public:
  LoopbackListener();  // throws std::system_error when the socket cannot be set up
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  bool connection_arrived() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace kivo::testing
