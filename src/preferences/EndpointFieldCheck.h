#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "preferences/HostResolver.h"

#include <cstdint>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <string_view>

namespace kanvel {

// The checks of one output's host and port fields, so that a receiver on another machine can be set
// up by hand: a port must be a whole number from 1 to 65535, a host an IP literal or a name that
// resolves. Names are looked up off the main thread; only the answer for the latest text counts.
// Main thread only.
class EndpointFieldCheck {
 public:
  // The longest text a field takes: a DNS name has at most 253 characters (every IP literal is
  // shorter), a port at most five digits.
  static constexpr int kMaxHostLength = 253;
  static constexpr int kMaxPortLength = 5;

  EndpointFieldCheck(HostResolver& resolver, HostResolver::Family family);

  void checkHost(const std::string& host);
  const std::optional<std::string>& hostMessage() const { return hostMessage_; }
  // A lookup for the latest host text is still out.
  bool isResolving() const { return resolving_; }

  // The port the text gives, or none, with the message set, when it is not a valid one.
  std::optional<int64_t> checkPort(std::string_view text);
  const std::optional<std::string>& portMessage() const { return portMessage_; }
  // Forgets the port message, when the field shows a port someone else stored.
  void acceptPort();

  static std::optional<int64_t> parsePort(std::string_view text);
  static bool isLiteral(std::string_view host, HostResolver::Family family);

  // A message or the resolving state changed.
  sigc::signal<void()> signalChanged;

 private:
  void setHostMessage(std::optional<std::string> message, bool resolving);

  HostResolver& resolver_;
  HostResolver::Family family_;
  std::optional<std::string> hostMessage_;
  std::optional<std::string> portMessage_;
  bool resolving_ = false;
  uint64_t hostGeneration_ = 0;
  WeakFactory<EndpointFieldCheck> weak_{this};
};

}  // namespace kanvel
