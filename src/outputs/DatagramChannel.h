#pragma once

#include "outputs/DatagramSockets.h"

#include <cstdint>
#include <span>

namespace kanvel {

// One owned non-blocking UDP socket and the destination it sends to; the socket is closed when the
// channel closes or goes away. A non-blocking socket keeps a full send buffer from stalling the
// main thread.
class DatagramChannel {
 public:
  explicit DatagramChannel(DatagramSockets& sockets) : sockets_(sockets) {}
  ~DatagramChannel() { close(); }
  DatagramChannel(const DatagramChannel&) = delete;
  DatagramChannel& operator=(const DatagramChannel&) = delete;

  bool isOpen() const { return fd_ >= 0 && destination_.length != 0; }
  // Replaces any open socket; false, and closed, when the system gives no socket.
  bool open(int family, int socketType, int protocol, const DatagramAddress& destination, bool broadcast = false);
  void close();
  DatagramSendResult send(std::span<const uint8_t> bytes) const;

 private:
  DatagramSockets& sockets_;
  int fd_ = -1;
  DatagramAddress destination_;
};

}  // namespace kanvel
