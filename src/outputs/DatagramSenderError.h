#pragma once

#include <string>

namespace kanvel {

enum class DatagramSenderErrorCode {
  invalidEndpoint,
  invalidPort,
  resolveFailed,
  socketFailed,
  broadcastSocketFailed,
  sendFailed,
};

// Why a UDP output could not open its socket or send a frame.
struct DatagramSenderError {
  DatagramSenderErrorCode code = DatagramSenderErrorCode::invalidEndpoint;
  std::string detail;  // the trimmed host for resolveFailed, the system's error text for sendFailed

  bool operator==(const DatagramSenderError&) const = default;
};

// The localized status hint for `error`. Each output words its hints for its own peer, under
// "<hintPrefix>invalid_endpoint", "<hintPrefix>resolve_failed" and so on.
std::string localizedDescription(const DatagramSenderError& error, const std::string& hintPrefix);

}  // namespace kanvel
