#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kanvel {

struct VRoidHubHTTPRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;                                           // sent when not empty
  bool operator==(const VRoidHubHTTPRequest&) const = default;
};

struct VRoidHubHTTPReply {
  int status = 0;
  std::string body;
  bool operator==(const VRoidHubHTTPReply&) const = default;
};

// A downloaded model file in the private temporary folder (mode 0600); the receiver removes it.
struct VRoidHubDownloadedFile {
  std::filesystem::path path;
  uint64_t size = 0;
  bool operator==(const VRoidHubDownloadedFile&) const = default;
};

struct VRoidHubDownloadLimits {
  // VRM files of the service are tens of megabytes; a larger reply is refused, not stored.
  uint64_t maxBytes = 512ull * 1024 * 1024;
  int maxRedirects = 5;
  bool operator==(const VRoidHubDownloadLimits&) const = default;
};

}  // namespace kanvel
