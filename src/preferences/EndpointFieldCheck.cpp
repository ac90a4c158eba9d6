#include "preferences/EndpointFieldCheck.h"

#include "platform/text/TextUtil.h"
#include "settings/L10n.h"

#include <arpa/inet.h>
#include <charconv>

namespace kanvel {

EndpointFieldCheck::EndpointFieldCheck(HostResolver& resolver, HostResolver::Family family)
    : resolver_(resolver), family_(family) {}

bool EndpointFieldCheck::isLiteral(std::string_view host, HostResolver::Family family) {
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return true;
  in6_addr v6{};
  return family == HostResolver::Family::any && ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// The outputs trim the host before they use it, so the check does the same.
void EndpointFieldCheck::checkHost(const std::string& host) {
  const uint64_t generation = ++hostGeneration_;
  const std::string name(text::trimmed(host));
  if (name.empty()) return setHostMessage(L10n::t("settings.endpoint.host_empty"), false);
  if (isLiteral(name, family_)) return setHostMessage(std::nullopt, false);
  // Longer than any name can be (one a settings file held): told without being looked up or repeated.
  if (name.size() > static_cast<std::size_t>(kMaxHostLength)) {
    return setHostMessage(L10n::t("settings.endpoint.host_too_long", std::to_string(kMaxHostLength)), false);
  }
  setHostMessage(hostMessage_, true);
  resolver_.resolve(name, family_, [self = weak_.weak(), generation, name](bool resolves) {
    EndpointFieldCheck* check = self.get();
    if (!check || generation != check->hostGeneration_) return;
    check->setHostMessage(resolves ? std::nullopt : std::optional(L10n::t("settings.endpoint.host_unresolved", name)),
                          false);
  });
}

void EndpointFieldCheck::setHostMessage(std::optional<std::string> message, bool resolving) {
  if (message == hostMessage_ && resolving == resolving_) return;
  hostMessage_ = std::move(message);
  resolving_ = resolving;
  signalChanged.emit();
}

std::optional<int64_t> EndpointFieldCheck::parsePort(std::string_view text) {
  const std::string digits(text::trimmed(text));
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int64_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<int64_t> EndpointFieldCheck::checkPort(std::string_view text) {
  const auto port = parsePort(text);
  std::optional<std::string> message;
  if (!port) message = L10n::t("settings.endpoint.port_invalid");
  if (message != portMessage_) {
    portMessage_ = std::move(message);
    signalChanged.emit();
  }
  return port;
}

void EndpointFieldCheck::acceptPort() {
  if (!portMessage_) return;
  portMessage_.reset();
  signalChanged.emit();
}

}  // namespace kanvel
