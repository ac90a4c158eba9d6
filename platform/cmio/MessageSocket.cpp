#include "platform/cmio/MessageSocket.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace kanvel::cmio {
namespace {

constexpr std::size_t kMaxFds = 8;

}  // namespace

std::optional<MessageSocket> MessageSocket::connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  path.copy(address.sun_path, path.size());
  // Non-blocking: a listener that never accepts (its backlog full) is nobody listening, not a wait.
  // Every send and receive here is non-blocking anyway.
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return std::nullopt;
  return MessageSocket(std::move(fd));
}

bool MessageSocket::send(const CameraMessage& message, std::span<const int> fds) const {
  if (!valid() || fds.size() > kMaxFds) return false;
  iovec vector{const_cast<CameraMessage*>(&message), sizeof(message)};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
  if (!fds.empty()) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* item = CMSG_FIRSTHDR(&header);
    item->cmsg_level = SOL_SOCKET;
    item->cmsg_type = SCM_RIGHTS;
    item->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(item), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(fd_.get(), &header, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof(message));
}

ReceiveStatus MessageSocket::receive(ReceivedMessage& out, std::chrono::milliseconds timeout) const {
  if (!valid()) return ReceiveStatus::closed;
  pollfd waiting{fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ReceiveStatus::wouldBlock;
  if (ready < 0) return ReceiveStatus::closed;

  CameraMessage message;
  iovec vector{&message, sizeof(message)};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  ssize_t received;
  do {
    received = ::recvmsg(fd_.get(), &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReceiveStatus::wouldBlock;
  if (received <= 0) return ReceiveStatus::closed;

  out.fds.clear();
  for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
    if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof(int));
      out.fds.emplace_back(fd);
    }
  }
  if (received != static_cast<ssize_t>(sizeof(message)) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) ||
      message.magic != CameraMessage::kMagic) {
    return ReceiveStatus::foreign;
  }
  out.message = message;
  return ReceiveStatus::message;
}

std::optional<PeerCredentials> MessageSocket::peerCredentials() const {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

void MessageSocket::shutdown() const {
  if (valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace kanvel::cmio
