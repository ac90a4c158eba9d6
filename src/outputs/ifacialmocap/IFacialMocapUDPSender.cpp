#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"

#include "outputs/ifacialmocap/IFacialMocapPacketEncoder.h"
#include "settings/L10n.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace kanvel {
namespace {

bool isValidPort(int64_t port) { return port >= 1 && port <= 65535; }

std::string storedHost(const platform::DefaultsDomain& defaults) {
  auto host = trimmedHost(defaults.string(IFacialMocapUDPSender::kHostKey).value_or(""));
  return host.empty() ? IFacialMocapUDPSender::kDefaultHost : host;
}

int64_t storedPort(const platform::DefaultsDomain& defaults) {
  const auto port = defaults.integer(IFacialMocapUDPSender::kPortKey);
  return port && isValidPort(*port) ? *port : IFacialMocapUDPSender::kDefaultPort;
}

}  // namespace

IFacialMocapUDPSender::IFacialMocapUDPSender(platform::DefaultsDomain& defaults, DatagramSockets& sockets)
    : defaults_(defaults),
      sockets_(sockets),
      host_(storedHost(defaults)),
      port_(storedPort(defaults)),
      dataVersionRaw_(defaults.string(kDataVersionKey).value_or("v2")),
      deliveryModeRaw_(defaults.string(kDeliveryModeKey).value_or("unicast")) {}

IFacialMocapUDPSender::~IFacialMocapUDPSender() { invalidateSockets(); }

void IFacialMocapUDPSender::setHost(const std::string& host) {
  defaults_.setString(kHostKey, host);
  invalidateSockets();
  if (host == host_) return;
  host_ = host;
  signalChanged.emit();
}

void IFacialMocapUDPSender::setPort(int64_t port) {
  defaults_.setInteger(kPortKey, port);
  invalidateSockets();
  if (port == port_) return;
  port_ = port;
  signalChanged.emit();
}

void IFacialMocapUDPSender::setDataVersionRaw(const std::string& raw) {
  // The version is read at every send, so the sockets stay.
  defaults_.setString(kDataVersionKey, raw);
  if (raw == dataVersionRaw_) return;
  dataVersionRaw_ = raw;
  signalChanged.emit();
}

void IFacialMocapUDPSender::setDeliveryModeRaw(const std::string& raw) {
  defaults_.setString(kDeliveryModeKey, raw);
  invalidateSockets();
  if (raw == deliveryModeRaw_) return;
  deliveryModeRaw_ = raw;
  signalChanged.emit();
}

IFacialMocapUDPDeliveryMode IFacialMocapUDPSender::deliveryMode() const {
  return resolvedDeliveryMode(deliveryModeRaw_);
}

IFacialMocapDataVersion IFacialMocapUDPSender::dataVersion() const {
  return dataVersionRaw_ == "v1" ? IFacialMocapDataVersion::v1 : IFacialMocapDataVersion::v2;
}

std::string IFacialMocapUDPSender::endpointLabel() const {
  const std::string port = std::to_string(port_);
  switch (deliveryMode()) {
    case IFacialMocapUDPDeliveryMode::broadcast: return "255.255.255.255:" + port;
    case IFacialMocapUDPDeliveryMode::both: return host_ + ":" + port + " + LAN";
    case IFacialMocapUDPDeliveryMode::unicast: break;
  }
  return host_ + ":" + port;
}

void IFacialMocapUDPSender::start() {
  setStatusHint({});
  if (!ensureSockets()) return;
  setSending(true);
  setStatusHint(L10n::t("ifacial.hint.sending", endpointLabel()));
}

void IFacialMocapUDPSender::stop() {
  setSending(false);
  setStatusHint({});
  invalidateSockets();
}

void IFacialMocapUDPSender::send(const TrackingSnapshot& snapshot) {
  if (!isSending_ || busy_) return;
  busy_ = true;
  if (!ensureSockets()) {
    busy_ = false;
    return;
  }
  const std::string packet = IFacialMocapPacketEncoder::encode(snapshot, dataVersion());
  if (packet.empty()) {
    busy_ = false;
    return;
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
  const auto mode = deliveryMode();
  bool delivered = false;
  bool failed = false;
  int error = 0;
  // Unicast always goes out before broadcast.
  if (mode != IFacialMocapUDPDeliveryMode::broadcast && unicastFD_ >= 0 && unicastDestination_.length != 0) {
    failed |= !sendDatagram(unicastFD_, unicastDestination_, bytes, delivered, error);
  }
  if (mode != IFacialMocapUDPDeliveryMode::unicast && broadcastFD_ >= 0 && broadcastDestination_.length != 0) {
    failed |= !sendDatagram(broadcastFD_, broadcastDestination_, bytes, delivered, error);
  }
  if (delivered) ++packetsSent_;
  if (failed) ++sendFailures_;
  if (delivered || failed) signalCountersChanged.emit();
  if (failed) {
    setStatusHint(L10n::t("ifacial.hint.send_failed", describeSocketError(error)), true);
  } else if (delivered && hintShowsFailure_) {
    setStatusHint(L10n::t("ifacial.hint.sending", endpointLabel()));
  }
  busy_ = false;
}

bool IFacialMocapUDPSender::sendDatagram(int fd, const DatagramAddress& destination, std::span<const uint8_t> bytes,
                                         bool& delivered, int& error) {
  const auto result = sockets_.sendTo(fd, bytes, destination);
  if (result.outcome == DatagramSendOutcome::failed) {
    error = result.error;
    return false;
  }
  // A refused datagram (nobody listens yet) or a full buffer is not the user's problem to fix.
  delivered = true;
  return true;
}

void IFacialMocapUDPSender::invalidateSockets() {
  if (unicastFD_ >= 0) sockets_.close(unicastFD_);
  if (broadcastFD_ >= 0) sockets_.close(broadcastFD_);
  unicastFD_ = -1;
  broadcastFD_ = -1;
  unicastDestination_ = {};
  broadcastDestination_ = {};
}

bool IFacialMocapUDPSender::ensureSockets() {
  const auto mode = deliveryMode();
  if (mode != IFacialMocapUDPDeliveryMode::broadcast) {
    if (unicastFD_ < 0 || unicastDestination_.length == 0) {
      if (!openUnicastSocket()) return false;
    }
    if (mode != IFacialMocapUDPDeliveryMode::both) return true;
  }
  if (broadcastFD_ >= 0 && broadcastDestination_.length != 0) return true;
  return openBroadcastSocket();
}

bool IFacialMocapUDPSender::openUnicastSocket() {
  const std::string h = trimmedHost(host_);
  if (h.empty() || !isValidPort(port_)) {
    setStatusHint(L10n::t("ifacial.hint.invalid_endpoint"), true);
    return false;
  }
  if (h != host_) setHost(h);

  addrinfo hints{};
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  const auto endpoint = sockets_.resolve(h, std::to_string(port_), hints);
  if (!endpoint) {
    setStatusHint(L10n::t("ifacial.hint.resolve_failed", h), true);
    return false;
  }
  unicastDestination_ = endpoint->address;

  const int fd = sockets_.open(endpoint->address.storage.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) {
    setStatusHint(L10n::t("ifacial.hint.socket_failed"), true);
    return false;
  }
  sockets_.makeNonBlocking(fd);
  unicastFD_ = fd;
  return true;
}

bool IFacialMocapUDPSender::openBroadcastSocket() {
  if (!isValidPort(port_)) {
    setStatusHint(L10n::t("ifacial.hint.invalid_port"), true);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  broadcastDestination_ = {};
  std::memcpy(&broadcastDestination_.storage, &address, sizeof address);
  broadcastDestination_.length = sizeof address;

  const int fd = sockets_.open(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) {
    setStatusHint(L10n::t("ifacial.hint.broadcast_socket_failed"), true);
    return false;
  }
  sockets_.enableBroadcast(fd);
  sockets_.makeNonBlocking(fd);
  broadcastFD_ = fd;
  return true;
}

void IFacialMocapUDPSender::setSending(bool sending) {
  if (sending == isSending_) return;
  isSending_ = sending;
  signalChanged.emit();
}

void IFacialMocapUDPSender::setStatusHint(std::string hint, bool isFailure) {
  hintShowsFailure_ = isFailure;
  if (hint == statusHint_) return;
  statusHint_ = std::move(hint);
  signalChanged.emit();
}

}  // namespace kanvel
