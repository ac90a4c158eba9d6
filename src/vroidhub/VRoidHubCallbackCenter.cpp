#include "vroidhub/VRoidHubCallbackCenter.h"

#include "platform/log/Log.h"

#include <cctype>

namespace kanvel {
namespace {

constexpr const char* kCallbackRoute = "oauth/vroidhub/callback";

std::string trimSlashes(const std::string& text) {
  size_t begin = text.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of('/');
  return text.substr(begin, end - begin + 1);
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

std::optional<CallbackURLParts> splitCallbackURL(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  CallbackURLParts parts;
  parts.scheme = url.substr(0, colon);
  std::string rest = withoutQuery(url.substr(colon + 1));
  if (rest.rfind("//", 0) == 0) {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    parts.host = rest.substr(0, slash);
    parts.path = slash == std::string::npos ? "" : rest.substr(slash);
  } else {
    parts.path = rest;
  }
  return parts;
}

VRoidHubCallbackCenter& VRoidHubCallbackCenter::shared() {
  static VRoidHubCallbackCenter center;
  return center;
}

VRoidHubCallbackCenter::Continuation VRoidHubCallbackCenter::takePending() {
  Continuation continuation = std::move(pending_);
  pending_ = nullptr;
  expectedState_.reset();
  return continuation;
}

void VRoidHubCallbackCenter::beginAwaiting(const std::string& state, Continuation continuation) {
  if (auto older = takePending()) older(std::nullopt, VRoidHubCallbackFailure::cancelled);
  pending_ = std::move(continuation);
  expectedState_ = state;
}

void VRoidHubCallbackCenter::cancelAwaiting() {
  if (auto waiting = takePending()) waiting(std::nullopt, VRoidHubCallbackFailure::cancelled);
}

bool VRoidHubCallbackCenter::handle(const std::string& url) {
  const auto parts = splitCallbackURL(url);
  if (!parts || parts->scheme != "kanvel") return false;
  std::string route;
  for (const std::string& piece : {parts->host, trimSlashes(parts->path)}) {
    if (piece.empty()) continue;
    route += route.empty() ? piece : "/" + piece;
  }
  const bool isCallback = route.find(kCallbackRoute) != std::string::npos ||
                          parts->path.find(kCallbackRoute) != std::string::npos ||
                          url.find(kCallbackRoute) != std::string::npos;
  if (!isCallback) return false;
  if (bringApplicationForward) bringApplicationForward();
  auto waiting = takePending();
  if (!waiting) {
    // The query may carry an authorization code: it never reaches the log.
    log::info("vroidhub", "VRoid Hub callback with no waiter: " + withoutQuery(url));
    return true;
  }
  waiting(url, std::nullopt);
  return true;
}

}  // namespace kanvel
