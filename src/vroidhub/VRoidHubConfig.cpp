/*
 * Reads the service URL, client identifier and token proxy from the preferences and decides
 * whether requests may go to them. Loading only copies and trims, so a bad URL surfaces in the
 * checks. The login check ends in the request check, so a configuration that can log in can also
 * send requests.
 */
#include "vroidhub/VRoidHubConfig.h"

#include "platform/log/Log.h"
#include "settings/AppPreferences.h"

#include <glib.h>

namespace kanvel {
namespace {

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // The prefix alone would let through a name such as "127.example.com", so the host must also be
  // an IP literal.
  return host.starts_with("127.") && g_hostname_is_ip_address(host.c_str());
}

std::optional<VRoidHubError> unusable(const char* what, const std::string& url) {
  // The query is cut off before logging; without a '?', find gives npos and substr keeps the whole
  // URL.
  log::warning("vroidhub", std::string("VRoid Hub ") + what + " is not an https URL: " + (url.empty() ? "(empty)" : url.substr(0, url.find('?'))));
  return VRoidHubError::of(VRoidHubError::Kind::notConfigured);
}

}  // namespace

bool isPermittedEndpoint(const std::string& url) {
  g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr || g_uri_get_host(uri) == nullptr || *g_uri_get_host(uri) == '\0') return false;
  if (g_uri_get_user(uri) != nullptr) return false;
  const std::string scheme = g_uri_get_scheme(uri);
  if (scheme == "https") return true;
  return scheme == "http" && isLoopbackHost(g_uri_get_host(uri));
}

VRoidHubConfig VRoidHubConfig::fromPreferences(const AppPreferences& preferences) {
  VRoidHubConfig config;
  config.baseURL = withoutTrailingSlashes(preferences.vroidHubServiceBaseURL.get());
  config.clientId = preferences.vroidHubClientID.get();
  config.tokenProxyBaseURL = withoutTrailingSlashes(preferences.vroidHubTokenProxyBaseURL.get());
  return config;
}

std::optional<VRoidHubError> VRoidHubConfig::checkForRequests() const {
  if (!isPermittedEndpoint(baseURL)) return unusable("service URL", baseURL);
  return std::nullopt;
}

std::optional<VRoidHubError> VRoidHubConfig::checkForLogin() const {
  // Unset values are tested first, so they return without the warning that unusable() logs.
  if (clientId.empty() || tokenProxyBaseURL.empty()) return VRoidHubError::of(VRoidHubError::Kind::notConfigured);
  if (!isPermittedEndpoint(tokenProxyBaseURL)) return unusable("token proxy", tokenProxyBaseURL);
  return checkForRequests();
}

}  // namespace kanvel
