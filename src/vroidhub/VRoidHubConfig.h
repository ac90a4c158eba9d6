#pragma once

#include "vroidhub/VRoidHubError.h"

#include <optional>
#include <string>

namespace kanvel {

class AppPreferences;

// Where the VRoid Hub integration sends its requests. The client identifier and the token proxy come
// from the application's registration with the service and the maker's deployment; a build without
// them is "not configured" and sends nothing.
struct VRoidHubConfig {
  static constexpr const char* kRedirectURI = "kanvel://oauth/vroidhub/callback";
  static constexpr const char* kDefaultServiceBaseURL = "https://hub.vroid.com";

  std::string baseURL = kDefaultServiceBaseURL;  // the service, without a trailing slash
  std::string clientId;                          // the OAuth client identifier
  std::string tokenProxyBaseURL;                 // the token proxy, path ending "/v1/vroid"

  static VRoidHubConfig fromPreferences(const AppPreferences& preferences);

  // `notConfigured` when the client identifier or the token proxy is missing, or a URL is unusable.
  std::optional<VRoidHubError> checkForLogin() const;
  // `notConfigured` when the service URL is unusable.
  std::optional<VRoidHubError> checkForRequests() const;

  bool operator==(const VRoidHubConfig&) const = default;
};

// True for an absolute https URL with a host, and for http only towards this machine (127.0.0.0/8,
// ::1, localhost): tokens never travel in clear text over a network.
bool isPermittedEndpoint(const std::string& url);

}  // namespace kanvel
