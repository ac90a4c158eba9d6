#include "vroidhub/VRoidHubCallbackCenter.h"

#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"

#include <cctype>

namespace kanvel {
namespace {

constexpr const char* kCallbackHost = "oauth";
constexpr const char* kCallbackPath = "/vroidhub/callback";

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Ends a part at the first sign of parameters: a path parameter, an encoded query or fragment
// mark, or query-like pairs written without a "?".
std::string withoutParameters(const std::string& part) {
  size_t end = part.find_first_of(";&=");
  for (const char* encoded : {"%3f", "%23"}) {
    for (size_t at = part.find('%'); at != std::string::npos && at < end; at = part.find('%', at + 1)) {
      if (text::equalsIgnoringASCIICase(std::string_view(part).substr(at, 3), encoded)) {
        end = at;
        break;
      }
    }
  }
  return part.substr(0, end);
}

// A newline or another control character in a URL must not start a forged log line.
std::string escapingControls(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string loggableURL(const std::string& url) {
  const auto parts = splitCallbackURL(url);
  if (!parts) return "(not a URL)";
  // User information ("user:password@") is a credential, wherever a sloppy URL puts it.
  auto withoutUserInfo = [](const std::string& part) {
    const size_t at = part.rfind('@');
    return at == std::string::npos ? part : part.substr(at + 1);
  };
  std::string host = withoutUserInfo(parts->host);
  host = host.substr(0, host.find(':'));
  std::string text = parts->scheme + ":";
  if (url.compare(parts->scheme.size() + 1, 2, "//") == 0) text += "//" + withoutParameters(host);
  text += withoutParameters(withoutUserInfo(parts->path));
  return escapingControls(text);
}

std::optional<CallbackURLParts> splitCallbackURL(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !kanvel::text::isASCIIAlpha(url[0])) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!kanvel::text::isASCIIAlphanumeric(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  CallbackURLParts parts;
  parts.scheme = url.substr(0, colon);
  std::string rest = withoutQuery(url.substr(colon + 1));
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    parts.host = rest.substr(0, slash);
    parts.path = slash == std::string::npos ? "" : rest.substr(slash);
  } else {
    parts.path = rest;
  }
  return parts;
}

VRoidHubCallbackCenter::Continuation VRoidHubCallbackCenter::takePending() {
  Continuation continuation = std::move(pending_);
  pending_ = nullptr;
  expectedState_.reset();
  return continuation;
}

void VRoidHubCallbackCenter::beginAwaiting(const std::string& state, Continuation continuation) {
  if (auto older = takePending()) older(Result<std::string, VRoidHubError>::failure(VRoidHubError::of(VRoidHubError::Kind::cancelled)));
  pending_ = std::move(continuation);
  expectedState_ = state;
}

void VRoidHubCallbackCenter::cancelAwaiting() {
  if (auto waiting = takePending()) waiting(Result<std::string, VRoidHubError>::failure(VRoidHubError::of(VRoidHubError::Kind::cancelled)));
}

bool VRoidHubCallbackCenter::handle(const std::string& url) {
  const auto parts = splitCallbackURL(url);
  if (!parts || parts->scheme != "kanvel" || parts->host != kCallbackHost || parts->path != kCallbackPath) return false;
  if (bringApplicationForward) bringApplicationForward();
  auto waiting = takePending();
  if (!waiting) {
    // The query carries the authorization code: only the route is logged.
    log::info("vroidhub", "VRoid Hub callback with no waiter: " + loggableURL(url));
    return true;
  }
  waiting(Result<std::string, VRoidHubError>::success(url));
  return true;
}

}  // namespace kanvel
