#include "outputs/vmc/VMCProtocolSender.h"

#include "outputs/vmc/VMCBlendFrame.h"
#include "settings/L10n.h"

#include <netinet/in.h>
#include <span>

namespace kanvel {
namespace {

bool isValidPort(int64_t port) { return port >= 1 && port <= 65535; }

std::string storedHost(const platform::DefaultsDomain& defaults, const char* key, const char* fallback) {
  auto host = trimmedHost(defaults.string(key).value_or(""));
  return host.empty() ? fallback : host;
}

int64_t storedPort(const platform::DefaultsDomain& defaults, const char* key, int64_t fallback) {
  const auto port = defaults.integer(key);
  return port && isValidPort(*port) ? *port : fallback;
}

}  // namespace

std::string VMCSenderError::localizedDescription() const {
  switch (code) {
    case VMCSenderErrorCode::invalidEndpoint: return L10n::t("vmc.hint.invalid_endpoint");
    case VMCSenderErrorCode::invalidPort: return L10n::t("vmc.hint.invalid_port");
    case VMCSenderErrorCode::resolveFailed: return L10n::t("vmc.hint.resolve_failed", host);
    case VMCSenderErrorCode::socketFailed: return L10n::t("vmc.hint.socket_failed");
  }
  return {};
}

VMCProtocolSender::VMCProtocolSender(platform::DefaultsDomain& defaults, DatagramSockets& sockets)
    : defaults_(defaults),
      sockets_(sockets),
      host_(storedHost(defaults, kHostKey, kDefaultHost)),
      port_(storedPort(defaults, kPortKey, kDefaultPort)) {}

VMCProtocolSender::~VMCProtocolSender() { closeSocket(); }

void VMCProtocolSender::setHost(const std::string& host) {
  defaults_.setString(kHostKey, host);
  closeSocket();
  if (host == host_) return;
  host_ = host;
  signalChanged.emit();
}

void VMCProtocolSender::setPort(int64_t port) {
  defaults_.setInteger(kPortKey, port);
  closeSocket();
  if (port == port_) return;
  port_ = port;
  signalChanged.emit();
}

std::string VMCProtocolSender::endpointLabel() const { return host_ + ":" + std::to_string(port_); }

void VMCProtocolSender::start() {
  if (isSending_) return;
  if (auto error = ensureSocket()) {
    setStatusHint(error->localizedDescription());
    setSending(false);
    return;
  }
  setSending(true);
  showSendingHint();
}

void VMCProtocolSender::stop() {
  setSending(false);
  closeSocket();
  setStatusHint(L10n::t("vmc.hint.stopped"));
}

void VMCProtocolSender::send(const TrackingSnapshot& snapshot) {
  if (!isSending_ || busy_) return;
  busy_ = true;
  if (auto error = ensureSocket()) {
    setStatusHint(error->localizedDescription());
  } else {
    switch (sendFrame(snapshot)) {
      case FrameOutcome::delivered:
        ++packetsSent_;
        signalCountersChanged.emit();
        // Refreshing the hint now and then replaces one left by an earlier error.
        if (packetsSent_ % 120 == 1) showSendingHint();
        break;
      case FrameOutcome::dropped:
        ++framesDropped_;
        signalCountersChanged.emit();
        break;
      case FrameOutcome::failed:
        ++sendFailures_;
        signalCountersChanged.emit();
        break;
    }
  }
  busy_ = false;
}

VMCProtocolSender::FrameOutcome VMCProtocolSender::sendFrame(const TrackingSnapshot& snapshot) {
  const VMCBlendFrame frame = encodeBlendFrame(blendshapeUnits(snapshot));
  const std::span<const uint8_t> bytes(frame.bytes);
  size_t begin = 0;
  for (const size_t end : frame.ends) {
    const auto result = sockets_.sendTo(fd_, bytes.subspan(begin, end - begin), destination_);
    begin = end;
    switch (result.outcome) {
      case DatagramSendOutcome::sent:
      case DatagramSendOutcome::refused:  // nobody listens yet; the receiver may start later
        break;
      case DatagramSendOutcome::wouldBlock:
        // The receiver applies only after the closing message, so a cut batch shows nothing half-done.
        return FrameOutcome::dropped;
      case DatagramSendOutcome::failed:
        setStatusHint(L10n::t("vmc.hint.send_failed", describeSocketError(result.error)));
        return FrameOutcome::failed;
    }
  }
  return FrameOutcome::delivered;
}

std::optional<VMCSenderError> VMCProtocolSender::ensureSocket() {
  if (fd_ >= 0) return std::nullopt;
  const std::string h = trimmedHost(host_);
  if (h.empty()) return VMCSenderError{VMCSenderErrorCode::invalidEndpoint, {}};
  if (!isValidPort(port_)) return VMCSenderError{VMCSenderErrorCode::invalidPort, {}};

  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  const std::string service = std::to_string(port_);
  auto endpoint = sockets_.resolve(h, service, hints);
  if (!endpoint) {
    // Only a name that is not a numeric IPv4 address goes to the name service.
    hints.ai_flags = 0;
    endpoint = sockets_.resolve(h, service, hints);
  }
  if (!endpoint) return VMCSenderError{VMCSenderErrorCode::resolveFailed, h};
  return openSocket(*endpoint);
}

std::optional<VMCSenderError> VMCProtocolSender::openSocket(const ResolvedEndpoint& endpoint) {
  const int fd = sockets_.open(endpoint.family, endpoint.socketType, endpoint.protocol);
  if (fd < 0) return VMCSenderError{VMCSenderErrorCode::socketFailed, {}};
  // A blocking socket would stall the main thread whenever the send buffer fills.
  sockets_.makeNonBlocking(fd);
  fd_ = fd;
  destination_ = endpoint.address;
  return std::nullopt;
}

void VMCProtocolSender::closeSocket() {
  if (fd_ >= 0) sockets_.close(fd_);
  fd_ = -1;
}

void VMCProtocolSender::setSending(bool sending) {
  if (sending == isSending_) return;
  isSending_ = sending;
  signalChanged.emit();
}

void VMCProtocolSender::setStatusHint(std::string hint) {
  if (hint == statusHint_) return;
  statusHint_ = std::move(hint);
  signalChanged.emit();
}

void VMCProtocolSender::showSendingHint() { setStatusHint(L10n::t("vmc.hint.sending", endpointLabel())); }

}  // namespace kanvel
