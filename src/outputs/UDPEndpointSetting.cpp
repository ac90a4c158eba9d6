/*
 * Loads a UDP output's endpoint from the defaults and checks it only when a socket is about to be
 * opened. The setters accept whatever was typed, so the stored value may be unusable until one of
 * the validating methods has passed it.
 */
#include "outputs/UDPEndpointSetting.h"

#include "platform/text/TextUtil.h"

namespace kanvel {
namespace {

std::string storedHost(const platform::DefaultsDomain& defaults, const UDPEndpointSetting::Keys& keys) {
  const auto stored = defaults.string(keys.host).value_or("");
  // A host of blanks counts as missing and gives the default.
  const auto host = text::trimmed(stored);
  return host.empty() ? std::string(keys.defaultHost) : std::string(host);
}

int64_t storedPort(const platform::DefaultsDomain& defaults, const UDPEndpointSetting::Keys& keys) {
  const auto port = defaults.integer(keys.port);
  // A missing port and one out of range, such as 0 or 70000, both give the default.
  return port && UDPEndpointSetting::isValidPort(*port) ? *port : keys.defaultPort;
}

}  // namespace

UDPEndpointSetting::UDPEndpointSetting(platform::DefaultsDomain& defaults, const Keys& keys)
    : defaults_(defaults), keys_(keys), host_(storedHost(defaults, keys)), port_(storedPort(defaults, keys)) {}

bool UDPEndpointSetting::setHost(const std::string& host) {
  // Written before the comparison, so the defaults receive the value even when the one in memory
  // already matches.
  defaults_.setString(keys_.host, host);
  if (host == host_) return false;
  host_ = host;
  return true;
}

bool UDPEndpointSetting::setPort(int64_t port) {
  defaults_.setInteger(keys_.port, port);
  if (port == port_) return false;
  port_ = port;
  return true;
}

std::string UDPEndpointSetting::label() const { return host_ + ":" + std::to_string(port_); }

Result<std::string, DatagramSenderError> UDPEndpointSetting::validatedHost() const {
  const std::string host(text::trimmed(host_));
  if (host.empty()) return Result<std::string, DatagramSenderError>::failure({DatagramSenderErrorCode::invalidEndpoint, {}});
  // The host is checked first, so an empty host with a bad port reports invalidEndpoint.
  if (auto port = validatedPort(); !port.ok()) return Result<std::string, DatagramSenderError>::failure(port.error());
  return Result<std::string, DatagramSenderError>::success(host);
}

Result<void, DatagramSenderError> UDPEndpointSetting::validatedPort() const {
  if (!isValidPort(port_)) return Result<void, DatagramSenderError>::failure({DatagramSenderErrorCode::invalidPort, {}});
  return Result<void, DatagramSenderError>::success();
}

}  // namespace kanvel
