#pragma once

#include "outputs/DatagramSockets.h"
#include "outputs/TrackingSender.h"
#include "platform/defaults/DefaultsDomain.h"

#include <cstdint>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

enum class VMCSenderErrorCode { invalidEndpoint, invalidPort, resolveFailed, socketFailed };

struct VMCSenderError {
  VMCSenderErrorCode code;
  std::string host;  // the trimmed host, for resolveFailed

  // The localized text shown as the status hint.
  std::string localizedDescription() const;
};

// Streams the face's blendshapes as VMC protocol OSC messages over UDP: one datagram per message,
// one batch per interpolated frame. Main thread only.
//
// The socket is non-blocking: a full send buffer drops the rest of the frame (counted in
// `framesDropped`) instead of stalling the main thread. A send that fails for another reason than a
// refused port is counted in `sendFailures`, shown as a hint, and the frame is not counted as sent.
class VMCProtocolSender final : public TrackingSender {
 public:
  static constexpr const char* kHostKey = "vmc.udp.host";
  static constexpr const char* kPortKey = "vmc.udp.port";
  static constexpr const char* kDefaultHost = "127.0.0.1";
  static constexpr int64_t kDefaultPort = 39539;

  explicit VMCProtocolSender(platform::DefaultsDomain& defaults = platform::DefaultsDomain::standard(),
                             DatagramSockets& sockets = DatagramSockets::system());
  ~VMCProtocolSender() override;
  VMCProtocolSender(const VMCProtocolSender&) = delete;
  VMCProtocolSender& operator=(const VMCProtocolSender&) = delete;

  const std::string& host() const { return host_; }
  void setHost(const std::string& host);
  int64_t port() const { return port_; }
  void setPort(int64_t port);

  void start() override;
  void stop() override;
  void send(const TrackingSnapshot& snapshot) override;

  bool isSending() const override { return isSending_; }
  const std::string& statusHint() const { return statusHint_; }
  int64_t packetsSent() const { return packetsSent_; }
  int64_t framesDropped() const { return framesDropped_; }
  int64_t sendFailures() const { return sendFailures_; }
  std::string endpointLabel() const;

  // Any published property but the counters changed (host, port, isSending, statusHint).
  sigc::signal<void()> signalChanged;
  // A counter changed; separate so that views of the settings need not wake 60 times a second.
  sigc::signal<void()> signalCountersChanged;

 private:
  enum class FrameOutcome { delivered, dropped, failed };

  // Opens the socket when none is open; the error explains why it could not.
  std::optional<VMCSenderError> ensureSocket();
  std::optional<VMCSenderError> openSocket(const ResolvedEndpoint& endpoint);
  void closeSocket();
  FrameOutcome sendFrame(const TrackingSnapshot& snapshot);
  void setSending(bool sending);
  void setStatusHint(std::string hint);
  void showSendingHint();

  platform::DefaultsDomain& defaults_;
  DatagramSockets& sockets_;
  std::string host_;
  int64_t port_;
  bool isSending_ = false;
  std::string statusHint_;
  int64_t packetsSent_ = 0;
  int64_t framesDropped_ = 0;
  int64_t sendFailures_ = 0;
  int fd_ = -1;
  DatagramAddress destination_;
  bool busy_ = false;
};

}  // namespace kanvel
