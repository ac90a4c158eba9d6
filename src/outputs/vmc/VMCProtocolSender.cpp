#include "outputs/vmc/VMCProtocolSender.h"

#include "settings/L10n.h"

#include <netinet/in.h>
#include <span>

namespace kanvel {

VMCProtocolSender::VMCProtocolSender(platform::DefaultsDomain& defaults, DatagramSockets& sockets)
    : DatagramTrackingSender(defaults, sockets, kEndpointKeys, "vmc.hint."),
      channel_(sockets) {}

void VMCProtocolSender::start() {
  if (status_.isSending()) return;
  if (auto opened = ensureSocket(); !opened.ok()) {
    status_.showError(opened.error());
    status_.setSending(false);
    return;
  }
  status_.setSending(true);
  status_.showSending(endpointLabel());
}

void VMCProtocolSender::stop() {
  status_.setSending(false);
  channel_.close();
  status_.setHint(L10n::t("vmc.hint.stopped"));
}

void VMCProtocolSender::send(const TrackingSnapshot& snapshot) {
  if (!status_.isSending() || busy_) return;
  busy_ = true;
  if (auto opened = ensureSocket(); !opened.ok()) {
    status_.showError(opened.error());
  } else {
    const auto outcome = sendFrame(snapshot);
    status_.countFrame(outcome == FrameOutcome::delivered, outcome == FrameOutcome::failed,
                       outcome == FrameOutcome::dropped);
    // Refreshing the hint now and then replaces one left by an earlier error.
    if (outcome == FrameOutcome::delivered && status_.packetsSent() % 120 == 1) status_.showSending(endpointLabel());
  }
  busy_ = false;
}

VMCProtocolSender::FrameOutcome VMCProtocolSender::sendFrame(const TrackingSnapshot& snapshot) {
  const VMCBlendFrame& frame = encoder_.encode(snapshot);
  const std::span<const uint8_t> bytes(frame.bytes);
  size_t begin = 0;
  for (const size_t end : frame.ends) {
    const auto result = channel_.send(bytes.subspan(begin, end - begin));
    begin = end;
    switch (result.outcome) {
      case DatagramSendOutcome::sent:
      case DatagramSendOutcome::refused:  // nobody listens yet; the receiver may start later
        break;
      case DatagramSendOutcome::wouldBlock:
        // The receiver applies only after the closing message, so a cut batch shows nothing half-done.
        return FrameOutcome::dropped;
      case DatagramSendOutcome::failed:
        status_.showError({DatagramSenderErrorCode::sendFailed, describeSocketError(result.error)});
        return FrameOutcome::failed;
    }
  }
  return FrameOutcome::delivered;
}

Result<void, DatagramSenderError> VMCProtocolSender::ensureSocket() {
  using Opened = Result<void, DatagramSenderError>;
  if (channel_.isOpen()) return Opened::success();
  const auto host = endpoint_.validatedHost();
  if (!host.ok()) return Opened::failure(host.error());
  const std::string& h = host.value();

  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  const std::string service = std::to_string(port());
  auto endpoint = sockets_.resolve(h, service, hints);
  if (!endpoint) {
    // Only a name that is not a numeric IPv4 address goes to the name service.
    hints.ai_flags = 0;
    endpoint = sockets_.resolve(h, service, hints);
  }
  if (!endpoint) return Opened::failure({DatagramSenderErrorCode::resolveFailed, h});
  if (!channel_.open(endpoint->family, endpoint->socketType, endpoint->protocol, endpoint->address)) {
    return Opened::failure({DatagramSenderErrorCode::socketFailed, {}});
  }
  return Opened::success();
}

}  // namespace kanvel
