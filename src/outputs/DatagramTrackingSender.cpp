/*
 * Applies endpoint edits in a fixed order: store the value, close the sockets, then tell observers
 * if it changed.
 */
#include "outputs/DatagramTrackingSender.h"

namespace kanvel {

DatagramTrackingSender::DatagramTrackingSender(platform::DefaultsDomain& defaults, DatagramSockets& sockets,
                                               const UDPEndpointSetting::Keys& keys, std::string hintPrefix)
    : sockets_(sockets),
      endpoint_(defaults, keys),
      status_(std::move(hintPrefix), signalChanged, signalCountersChanged) {}

void DatagramTrackingSender::setHost(const std::string& host) {
  const bool changed = endpoint_.setHost(host);
  // Runs even for an unchanged host, and before the signal, so handlers find the old sockets
  // already closed.
  closeSockets();
  if (changed) signalChanged.emit();
}

void DatagramTrackingSender::setPort(int64_t port) {
  const bool changed = endpoint_.setPort(port);
  closeSockets();
  if (changed) signalChanged.emit();
}

}  // namespace kanvel
