#pragma once

#include "outputs/DatagramSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace kanvel::testing {

// The real system calls, except those a test scripts: queued send outcomes are answered instead of
// sending (in order, one per datagram), and socket creation can be made to fail.
class ScriptedSockets : public DatagramSockets {
 public:
  std::deque<DatagramSendResult> scriptedSends;
  bool failOpen = false;
  bool allowAnyDestination = false;  // only inside a network namespace the test made
  int failResolveCalls = 0;  // the next this many resolutions fail without asking the system
  int opened = 0;
  std::vector<int> openedFds;
  int closed = 0;
  int sendCalls = 0;
  std::vector<std::string> resolvedHosts;
  std::vector<int> resolveFlags;
  std::vector<std::string> destinations;  // "address:port" of every datagram, scripted or sent

  std::optional<ResolvedEndpoint> resolve(const std::string& host, const std::string& service,
                                          const addrinfo& hints) override {
    resolvedHosts.push_back(host);
    resolveFlags.push_back(hints.ai_flags);
    if (failResolveCalls > 0) {
      --failResolveCalls;
      return std::nullopt;
    }
    return DatagramSockets::resolve(host, service, hints);
  }
  int open(int family, int socketType, int protocol) override {
    if (failOpen) return -1;
    const int fd = DatagramSockets::open(family, socketType, protocol);
    if (fd >= 0) {
      ++opened;
      openedFds.push_back(fd);
    }
    return fd;
  }
  DatagramSendResult sendTo(int fd, std::span<const uint8_t> bytes, const DatagramAddress& destination) override {
    ++sendCalls;
    destinations.push_back(describe(destination));
    if (!scriptedSends.empty()) {
      const auto result = scriptedSends.front();
      scriptedSends.pop_front();
      return result;
    }
    // A safety net: in the machine's own namespace nothing may leave 127.0.0.0/8.
    if (!allowAnyDestination && !isLoopback(destination)) {
      ADD_FAILURE() << "unscripted datagram to " << describe(destination);
      return {DatagramSendOutcome::failed, EPERM};
    }
    return DatagramSockets::sendTo(fd, bytes, destination);
  }
  void close(int fd) override {
    ++closed;
    DatagramSockets::close(fd);
  }

  static bool isLoopback(const DatagramAddress& address) {
    if (address.storage.ss_family != AF_INET) return false;
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.storage);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }

  static std::string describe(const DatagramAddress& address) {
    if (address.storage.ss_family != AF_INET) return "?";
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.storage);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
  }
};

}  // namespace kanvel::testing
