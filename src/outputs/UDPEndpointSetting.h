#pragma once

#include "outputs/DatagramSenderError.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/result/Result.h"

#include <cstdint>
#include <string>

namespace kanvel {

// The host and port a UDP output sends to, kept in the defaults domain under that output's keys.
// A stored host is read trimmed; a stored port outside 1...65535 reads as the default.
class UDPEndpointSetting {
 public:
  struct Keys {
    const char* host;
    const char* port;
    const char* defaultHost;
    int64_t defaultPort;
  };

  UDPEndpointSetting(platform::DefaultsDomain& defaults, const Keys& keys);

  const std::string& host() const { return host_; }
  int64_t port() const { return port_; }
  // Each write is stored at once, exactly as given; true when the value changed.
  bool setHost(const std::string& host);
  bool setPort(int64_t port);

  // "host:port", as typed.
  std::string label() const;
  // The host to resolve, trimmed, or why the setting cannot be used.
  Result<std::string, DatagramSenderError> validatedHost() const;
  // The port alone, for a destination that has no host of its own.
  Result<void, DatagramSenderError> validatedPort() const;

  static bool isValidPort(int64_t port) { return port >= 1 && port <= 65535; }

 private:
  platform::DefaultsDomain& defaults_;
  Keys keys_;
  std::string host_;
  int64_t port_;
};

}  // namespace kanvel
