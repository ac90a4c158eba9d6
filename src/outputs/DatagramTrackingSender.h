#pragma once

#include "outputs/DatagramChannel.h"
#include "outputs/DatagramSenderStatus.h"
#include "outputs/TrackingSender.h"
#include "outputs/UDPEndpointSetting.h"

#include <cstdint>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

// What the UDP outputs share: the stored endpoint, the published status and its signals.
// Main thread only.
class DatagramTrackingSender : public TrackingSender {
 public:
  DatagramTrackingSender(const DatagramTrackingSender&) = delete;
  DatagramTrackingSender& operator=(const DatagramTrackingSender&) = delete;

  // Every write is stored at once, exactly as given, and closes the sockets so that the next
  // start or send opens them for the new endpoint.
  const std::string& host() const { return endpoint_.host(); }
  void setHost(const std::string& host);
  int64_t port() const { return endpoint_.port(); }
  void setPort(int64_t port);

  bool isSending() const override { return status_.isSending(); }
  const std::string& statusHint() const { return status_.hint(); }
  // The hint tells why the sender could not open its socket or send, not where it sends.
  bool statusHintShowsFailure() const { return status_.hintShowsFailure(); }
  int64_t packetsSent() const { return status_.packetsSent(); }
  int64_t sendFailures() const { return status_.sendFailures(); }

  // Any published property but the counters changed.
  sigc::signal<void()> signalChanged;
  // A counter changed; separate so that views of the settings need not wake 60 times a second.
  sigc::signal<void()> signalCountersChanged;

 protected:
  DatagramTrackingSender(platform::DefaultsDomain& defaults, DatagramSockets& sockets,
                         const UDPEndpointSetting::Keys& keys, std::string hintPrefix);
  ~DatagramTrackingSender() override = default;

  virtual void closeSockets() = 0;

  DatagramSockets& sockets_;
  UDPEndpointSetting endpoint_;
  DatagramSenderStatus status_;
};

}  // namespace kanvel
