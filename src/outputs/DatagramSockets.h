#pragma once

#include <cstdint>
#include <netdb.h>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>

namespace kanvel {

// A socket address as the resolver or the caller filled it; length 0 means "no destination".
struct DatagramAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The first answer of the resolver, with what a socket for it needs.
struct ResolvedEndpoint {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  DatagramAddress address;
};

enum class DatagramSendOutcome {
  sent,
  refused,      // ECONNREFUSED: an earlier datagram met a port where nobody listens
  wouldBlock,   // EAGAIN / EWOULDBLOCK: the send buffer is full
  failed,
};

struct DatagramSendResult {
  DatagramSendOutcome outcome = DatagramSendOutcome::sent;
  int error = 0;  // errno of a failed send
};

// The few BSD socket calls the UDP outputs make. The senders reach the system only through this
// interface, so a test can substitute single calls (a send error, a refused socket) and keep the rest real.
class DatagramSockets {
 public:
  virtual ~DatagramSockets() = default;

  // getaddrinfo with the given hints; the first result, or none on failure or an empty list.
  virtual std::optional<ResolvedEndpoint> resolve(const std::string& host, const std::string& service,
                                                  const addrinfo& hints);
  // A close-on-exec socket, or -1.
  virtual int open(int family, int socketType, int protocol);
  // Adds O_NONBLOCK to the file-status flags; false when they cannot be read or set.
  virtual bool makeNonBlocking(int fd);
  virtual bool enableBroadcast(int fd);
  virtual DatagramSendResult sendTo(int fd, std::span<const uint8_t> bytes, const DatagramAddress& destination);
  virtual void close(int fd);

  static DatagramSockets& system();
};

// The error text of a failed send, in English and independent of the process locale.
std::string describeSocketError(int error);

}  // namespace kanvel
