/*
 * Turns the resolver's and the kernel's return codes into optionals, booleans and outcomes that a
 * sender can branch on. A descriptor from open belongs to the caller until it is handed to close.
 * No state is kept between calls.
 */
#include "outputs/DatagramSockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kanvel {

std::optional<ResolvedEndpoint> DatagramSockets::resolve(const std::string& host, const std::string& service,
                                                         const addrinfo& hints) {
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    if (list != nullptr) ::freeaddrinfo(list);
    return std::nullopt;
  }
  ResolvedEndpoint endpoint;
  endpoint.family = list->ai_family;
  endpoint.socketType = list->ai_socktype;
  endpoint.protocol = list->ai_protocol;
  // Capping the copy keeps a longer address from overrunning the storage. The copy also lets the
  // resolver's list be freed before returning.
  const socklen_t length = std::min<socklen_t>(list->ai_addrlen, sizeof(sockaddr_storage));
  std::memcpy(&endpoint.address.storage, list->ai_addr, length);
  endpoint.address.length = length;
  ::freeaddrinfo(list);
  return endpoint;
}

int DatagramSockets::open(int family, int socketType, int protocol) {
  return ::socket(family, socketType | SOCK_CLOEXEC, protocol);
}

bool DatagramSockets::makeNonBlocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool DatagramSockets::enableBroadcast(int fd) {
  const int32_t on = 1;
  // Without SO_BROADCAST the kernel rejects a send to the broadcast address.
  return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

DatagramSendResult DatagramSockets::sendTo(int fd, std::span<const uint8_t> bytes, const DatagramAddress& destination) {
  const ssize_t written = ::sendto(fd, bytes.data(), bytes.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&destination.storage), destination.length);
  if (written >= 0) return {DatagramSendOutcome::sent, 0};
  // Saved at once, because a later library call may overwrite errno.
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) return {DatagramSendOutcome::wouldBlock, error};
  if (error == ECONNREFUSED) return {DatagramSendOutcome::refused, error};
  return {DatagramSendOutcome::failed, error};
}

void DatagramSockets::close(int fd) { ::close(fd); }

DatagramSockets& DatagramSockets::system() {
  static DatagramSockets instance;
  return instance;
}

std::string describeSocketError(int error) {
  // strerror follows LC_MESSAGES; the hint around it is localized already.
  if (const char* text = ::strerrordesc_np(error)) return text;
  // Numbers unknown to the C library have no description, so 9999 gives "error 9999".
  return "error " + std::to_string(error);
}

}  // namespace kanvel
