/*
 * Sends each tracking frame as one datagram to a chosen host, to the local broadcast address, or
 * to both. start opens the sockets the delivery mode needs, and send checks them again for each
 * frame, because a change of host, port or mode closes them. Results end up in the shared status,
 * which drives the counters and the hint. Signal handlers run synchronously inside these methods,
 * so the order of state changes matters.
 */
#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace kanvel {
namespace {

using Opened = Result<void, DatagramSenderError>;

Opened failure(DatagramSenderErrorCode code, std::string detail = {}) {
  return Opened::failure({code, std::move(detail)});
}

}  // namespace

IFacialMocapUDPSender::IFacialMocapUDPSender(platform::DefaultsDomain& defaults, DatagramSockets& sockets)
    : DatagramTrackingSender(defaults, sockets, kEndpointKeys, "ifacial.hint."),
      defaults_(defaults),
      dataVersionRaw_(defaults.string(kDataVersionKey).value_or("v2")),
      deliveryModeRaw_(defaults.string(kDeliveryModeKey).value_or("unicast")),
      unicast_(sockets),
      broadcast_(sockets) {}

void IFacialMocapUDPSender::setDataVersionRaw(const std::string& raw) {
  // The version is read at every send, so the sockets stay.
  defaults_.setString(kDataVersionKey, raw);
  if (raw == dataVersionRaw_) return;
  dataVersionRaw_ = raw;
  signalChanged.emit();
}

void IFacialMocapUDPSender::setDeliveryModeRaw(const std::string& raw) {
  defaults_.setString(kDeliveryModeKey, raw);
  // Each mode needs its own set of sockets, so both are closed and the next start or send opens
  // the right ones.
  closeSockets();
  if (raw == deliveryModeRaw_) return;
  deliveryModeRaw_ = raw;
  signalChanged.emit();
}

IFacialMocapUDPDeliveryMode IFacialMocapUDPSender::deliveryMode() const {
  return resolvedDeliveryMode(deliveryModeRaw_);
}

IFacialMocapDataVersion IFacialMocapUDPSender::dataVersion() const {
  // Anything but an exact "v1" counts as v2, including an unknown stored value.
  return dataVersionRaw_ == "v1" ? IFacialMocapDataVersion::v1 : IFacialMocapDataVersion::v2;
}

std::string IFacialMocapUDPSender::endpointLabel() const {
  switch (deliveryMode()) {
    case IFacialMocapUDPDeliveryMode::broadcast: return "255.255.255.255:" + std::to_string(port());
    case IFacialMocapUDPDeliveryMode::both: return endpoint_.label() + " + LAN";
    case IFacialMocapUDPDeliveryMode::unicast: break;
  }
  return endpoint_.label();
}

void IFacialMocapUDPSender::start() {
  status_.setHint({});
  // A failed open returns before the flag is set, so a stopped output stays stopped and shows the
  // reason.
  if (auto opened = ensureSockets(); !opened.ok()) {
    status_.showError(opened.error());
    return;
  }
  status_.setSending(true);
  status_.showSending(endpointLabel());
}

void IFacialMocapUDPSender::stop() {
  // The flag goes down first, so a frame sent from a signal handler is ignored instead of
  // reopening the sockets.
  status_.setSending(false);
  status_.setHint({});
  closeSockets();
}

void IFacialMocapUDPSender::send(const TrackingSnapshot& snapshot) {
  // Status signals fire while a frame is being sent. A handler that calls send again is turned
  // away here, since a nested call would overwrite the packet buffer still in use. Every return
  // below must therefore clear busy_.
  if (!status_.isSending() || busy_) return;
  busy_ = true;
  // Reopens whatever a settings change has closed. If that fails, the output stays in the sending
  // state and the next frame tries again.
  if (auto opened = ensureSockets(); !opened.ok()) {
    status_.showError(opened.error());
    busy_ = false;
    return;
  }
  const std::string& packet = encoder_.encode(snapshot, dataVersion());
  if (packet.empty()) {
    busy_ = false;
    return;
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
  const auto mode = deliveryMode();
  bool delivered = false;
  bool failed = false;
  int error = 0;
  const auto sendOn = [&](const DatagramChannel& channel) {
    const auto result = channel.send(bytes);
    if (result.outcome == DatagramSendOutcome::failed) {
      failed = true;
      // If both channels fail, the broadcast error is the one shown, because it is sent last.
      error = result.error;
    } else {
      // A refused datagram (nobody listens yet) or a full buffer is not the user's problem to fix.
      delivered = true;
    }
  };
  // Unicast always goes out before broadcast.
  if (mode != IFacialMocapUDPDeliveryMode::broadcast && unicast_.isOpen()) sendOn(unicast_);
  if (mode != IFacialMocapUDPDeliveryMode::unicast && broadcast_.isOpen()) sendOn(broadcast_);
  // In the mode with both destinations, a frame can count as sent and as failed at once, for
  // example when unicast goes out and broadcast fails. Two failures still add just one.
  status_.countFrame(delivered, failed);
  if (failed) {
    status_.showError({DatagramSenderErrorCode::sendFailed, describeSocketError(error)});
  } else if (delivered && status_.hintShowsFailure()) {
    // The first good frame after an error restores the endpoint hint. Checking the flag first
    // avoids building the label for every frame.
    status_.showSending(endpointLabel());
  }
  busy_ = false;
}

void IFacialMocapUDPSender::closeSockets() {
  unicast_.close();
  broadcast_.close();
}

// Opens only what the mode needs and is still closed. With both destinations unicast comes first,
// and its failure ends the attempt before broadcast is tried. If only broadcast fails, the unicast
// socket stays open for the next call.
Result<void, DatagramSenderError> IFacialMocapUDPSender::ensureSockets() {
  const auto mode = deliveryMode();
  if (mode != IFacialMocapUDPDeliveryMode::broadcast) {
    if (!unicast_.isOpen()) {
      if (auto opened = openUnicastSocket(); !opened.ok()) return opened;
    }
    if (mode != IFacialMocapUDPDeliveryMode::both) return Opened::success();
  }
  if (broadcast_.isOpen()) return Opened::success();
  return openBroadcastSocket();
}

Result<void, DatagramSenderError> IFacialMocapUDPSender::openUnicastSocket() {
  const auto host = endpoint_.validatedHost();
  // This output words a bad port and a bad host alike for the unicast destination.
  if (!host.ok()) return failure(DatagramSenderErrorCode::invalidEndpoint);
  const std::string h = host.value();
  // Stores the trimmed host, so " localhost " becomes "localhost". setHost closes both channels
  // and emits a signal, so this has to come before the unicast channel is opened and before
  // ensureSockets looks at the broadcast one.
  if (h != this->host()) setHost(h);

  addrinfo hints{};
  // The service is a port in digits, so no service name needs looking up. AF_UNSPEC below admits
  // both IPv4 and IPv6 answers.
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  const auto endpoint = sockets_.resolve(h, std::to_string(port()), hints);
  if (!endpoint) return failure(DatagramSenderErrorCode::resolveFailed, h);
  // The socket takes its family from the resolved address, since the two must agree.
  if (!unicast_.open(endpoint->address.storage.ss_family, SOCK_DGRAM, IPPROTO_UDP, endpoint->address)) {
    return failure(DatagramSenderErrorCode::socketFailed);
  }
  return Opened::success();
}

Result<void, DatagramSenderError> IFacialMocapUDPSender::openBroadcastSocket() {
  // The host plays no part in a broadcast, so only the port is checked. The check also keeps the
  // cast to uint16_t below from cutting off a larger number.
  if (auto port = endpoint_.validatedPort(); !port.ok()) return port;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port()));
  address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  DatagramAddress destination;
  std::memcpy(&destination.storage, &address, sizeof address);
  // The length is that of the IPv4 address, not of the larger storage around it.
  destination.length = sizeof address;
  if (!broadcast_.open(AF_INET, SOCK_DGRAM, IPPROTO_UDP, destination, true)) {
    return failure(DatagramSenderErrorCode::broadcastSocketFailed);
  }
  return Opened::success();
}

}  // namespace kanvel
