#pragma once

#include "outputs/DatagramTrackingSender.h"
#include "outputs/vmc/VMCBlendFrameEncoder.h"

namespace kanvel {

// Streams the face's blendshapes and the head's rotation as VMC protocol OSC messages over UDP: one
// datagram per message, never a bundle, one batch per interpolated frame. Main thread only.
class VMCProtocolSender final : public DatagramTrackingSender {
 public:
  explicit VMCProtocolSender(platform::DefaultsDomain& defaults = platform::DefaultsDomain::standard(),
                             DatagramSockets& sockets = DatagramSockets::system());

  static constexpr const char* kHostKey = "vmc.udp.host";
  static constexpr const char* kPortKey = "vmc.udp.port";
  static constexpr UDPEndpointSetting::Keys kEndpointKeys{kHostKey, kPortKey, "127.0.0.1", 39539};

  void start() override;
  void stop() override;
  void send(const TrackingSnapshot& snapshot) override;

  // The socket is non-blocking: a full send buffer drops the rest of the frame, counted here,
  // instead of stalling the main thread. A send that fails for another reason than a refused port
  // is counted in `sendFailures`, shown as a hint, and the frame is not counted as sent.
  int64_t framesDropped() const { return status_.framesDropped(); }
  std::string endpointLabel() const { return endpoint_.label(); }

 private:
  enum class FrameOutcome { delivered, dropped, failed };

  void closeSockets() override { channel_.close(); }
  // Opens the socket when none is open.
  Result<void, DatagramSenderError> ensureSocket();
  FrameOutcome sendFrame(const TrackingSnapshot& snapshot);

  DatagramChannel channel_;
  VMCBlendFrameEncoder encoder_;
  bool busy_ = false;
};

}  // namespace kanvel
