#pragma once

#include "platform/cmio/CameraMessage.h"
#include "platform/cmio/UniqueFd.h"

#include <chrono>
#include <optional>
#include <span>
#include <sys/types.h>
#include <vector>

namespace kanvel::cmio {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const PeerCredentials&) const = default;
};

struct ReceivedMessage {
  CameraMessage message;
  std::vector<UniqueFd> fds;
};

// `foreign`: a datagram that is not a message of this protocol (another size, another magic): the
// peer speaks something else, and the caller ends the connection rather than guess.
enum class ReceiveStatus { message, wouldBlock, closed, foreign };

// A connected Unix sequenced-packet socket: whole messages, in order, with descriptors attached.
class MessageSocket {
 public:
  MessageSocket() = default;
  explicit MessageSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  // Connects to a listening device socket; none when nobody listens there.
  static std::optional<MessageSocket> connect(const std::string& path);

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  // Never blocks: a full socket counts as a failure, because the protocol keeps at most a few
  // messages in flight and a peer that stopped reading must not stall the sender.
  bool send(const CameraMessage& message, std::span<const int> fds = {}) const;
  // Waits up to `timeout` (zero: never waits).
  ReceiveStatus receive(ReceivedMessage& out, std::chrono::milliseconds timeout) const;
  std::optional<PeerCredentials> peerCredentials() const;
  // Wakes a thread blocked in receive on this socket and refuses further sends and receives.
  void shutdown() const;

 private:
  UniqueFd fd_;
};

}  // namespace kanvel::cmio
