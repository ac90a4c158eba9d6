#pragma once

#include "outputs/DatagramSockets.h"
#include "outputs/TrackingSender.h"
#include "outputs/ifacialmocap/IFacialMocapUDPDeliveryMode.h"
#include "platform/defaults/DefaultsDomain.h"
#include "settings/TrackingOutputProtocol.h"

#include <cstdint>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

// Streams the tracking as iFacialMocap text packets over UDP: one datagram per interpolated frame,
// to one host and port, to the IPv4 limited-broadcast address on that port, or to both.
// Main thread only; both sockets are non-blocking, so a send never waits.
//
// A frame counts in `packetsSent` when a datagram went out, or was refused by a port where nobody
// listens, or met a full send buffer. Any other send error counts in `sendFailures` and shows as
// the hint "ifacial.hint.send_failed"; the sending hint comes back with the next clean frame.
class IFacialMocapUDPSender final : public TrackingSender {
 public:
  static constexpr const char* kHostKey = "ifacial.udp.host";
  static constexpr const char* kPortKey = "ifacial.udp.port";
  static constexpr const char* kDataVersionKey = "ifacial.udp.dataVersion";
  static constexpr const char* kDeliveryModeKey = "ifacial.udp.deliveryMode";
  static constexpr const char* kDefaultHost = "127.0.0.1";
  static constexpr int64_t kDefaultPort = 49983;

  explicit IFacialMocapUDPSender(platform::DefaultsDomain& defaults = platform::DefaultsDomain::standard(),
                                 DatagramSockets& sockets = DatagramSockets::system());
  ~IFacialMocapUDPSender() override;
  IFacialMocapUDPSender(const IFacialMocapUDPSender&) = delete;
  IFacialMocapUDPSender& operator=(const IFacialMocapUDPSender&) = delete;

  // Every write is stored at once, exactly as given; host, port and delivery mode close the sockets
  // so the next start or send opens them with the new settings.
  const std::string& host() const { return host_; }
  void setHost(const std::string& host);
  int64_t port() const { return port_; }
  void setPort(int64_t port);
  const std::string& dataVersionRaw() const { return dataVersionRaw_; }
  void setDataVersionRaw(const std::string& raw);
  const std::string& deliveryModeRaw() const { return deliveryModeRaw_; }
  void setDeliveryModeRaw(const std::string& raw);

  IFacialMocapUDPDeliveryMode deliveryMode() const;
  IFacialMocapDataVersion dataVersion() const;

  void start() override;
  void stop() override;
  void send(const TrackingSnapshot& snapshot) override;

  bool isSending() const override { return isSending_; }
  const std::string& statusHint() const { return statusHint_; }
  int64_t packetsSent() const { return packetsSent_; }
  int64_t sendFailures() const { return sendFailures_; }
  std::string endpointLabel() const;

  // Any published property but the counters changed.
  sigc::signal<void()> signalChanged;
  // A counter changed; separate so that views of the settings need not wake 60 times a second.
  sigc::signal<void()> signalCountersChanged;

 private:
  void invalidateSockets();
  bool ensureSockets();
  bool openUnicastSocket();
  bool openBroadcastSocket();
  // Sends one datagram on an open socket; false with the error for a failure that is not benign.
  bool sendDatagram(int fd, const DatagramAddress& destination, std::span<const uint8_t> bytes,
                    bool& delivered, int& error);
  void setSending(bool sending);
  void setStatusHint(std::string hint, bool isFailure = false);

  platform::DefaultsDomain& defaults_;
  DatagramSockets& sockets_;
  std::string host_;
  int64_t port_;
  std::string dataVersionRaw_;
  std::string deliveryModeRaw_;
  bool isSending_ = false;
  std::string statusHint_;
  bool hintShowsFailure_ = false;
  int64_t packetsSent_ = 0;
  int64_t sendFailures_ = 0;
  int unicastFD_ = -1;
  int broadcastFD_ = -1;
  DatagramAddress unicastDestination_;
  DatagramAddress broadcastDestination_;
  bool busy_ = false;
};

}  // namespace kanvel
