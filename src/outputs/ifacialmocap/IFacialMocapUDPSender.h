#pragma once

#include "outputs/DatagramTrackingSender.h"
#include "outputs/ifacialmocap/IFacialMocapFrameEncoder.h"
#include "outputs/ifacialmocap/IFacialMocapUDPDeliveryMode.h"
#include "settings/TrackingOutputProtocol.h"

namespace kanvel {

// Streams the tracking as iFacialMocap text packets over UDP: one datagram per interpolated frame,
// to one host and port, to the IPv4 limited-broadcast address on that port, or to both.
// Main thread only; both sockets are non-blocking, so a send never waits.
//
// A frame counts in `packetsSent` when a datagram went out, or was refused by a port where nobody
// listens, or met a full send buffer. Any other send error counts in `sendFailures` and shows as
// the hint "ifacial.hint.send_failed"; the sending hint comes back with the next clean frame.
class IFacialMocapUDPSender final : public DatagramTrackingSender {
 public:
  static constexpr const char* kHostKey = "ifacial.udp.host";
  static constexpr const char* kPortKey = "ifacial.udp.port";
  static constexpr UDPEndpointSetting::Keys kEndpointKeys{kHostKey, kPortKey, "127.0.0.1", 49983};
  static constexpr const char* kDataVersionKey = "ifacial.udp.dataVersion";
  static constexpr const char* kDeliveryModeKey = "ifacial.udp.deliveryMode";

  explicit IFacialMocapUDPSender(platform::DefaultsDomain& defaults = platform::DefaultsDomain::standard(),
                                 DatagramSockets& sockets = DatagramSockets::system());

  // Stored at once, exactly as given; the delivery mode closes the sockets as host and port do.
  const std::string& dataVersionRaw() const { return dataVersionRaw_; }
  void setDataVersionRaw(const std::string& raw);
  const std::string& deliveryModeRaw() const { return deliveryModeRaw_; }
  void setDeliveryModeRaw(const std::string& raw);

  IFacialMocapUDPDeliveryMode deliveryMode() const;
  IFacialMocapDataVersion dataVersion() const;

  void start() override;
  void stop() override;
  void send(const TrackingSnapshot& snapshot) override;

  std::string endpointLabel() const;

 private:
  void closeSockets() override;
  Result<void, DatagramSenderError> ensureSockets();
  Result<void, DatagramSenderError> openUnicastSocket();
  Result<void, DatagramSenderError> openBroadcastSocket();

  platform::DefaultsDomain& defaults_;
  std::string dataVersionRaw_;
  std::string deliveryModeRaw_;
  DatagramChannel unicast_;
  DatagramChannel broadcast_;
  IFacialMocapFrameEncoder encoder_;
  bool busy_ = false;
};

}  // namespace kanvel
