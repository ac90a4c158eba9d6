#pragma once

#include "platform/result/Result.h"
#include "vroidhub/VRoidHubError.h"

#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// Where the browser login's redirect ("kanvel://oauth/vroidhub/callback?…") meets the login that
// waits for it. One instance for the process; main thread only.
class VRoidHubCallbackCenter {
 public:
  // Resumed exactly once: with the callback URL, or with `cancelled`.
  using Continuation = std::function<void(Result<std::string, VRoidHubError> callback)>;

  void beginAwaiting(const std::string& state, Continuation continuation);
  void cancelAwaiting();
  // True when `url` is the VRoid Hub callback, whether or not a login was waiting: scheme "kanvel",
  // host "oauth" and path "/vroidhub/callback", each exactly. A URL that merely contains the route
  // (a link another page crafted around it) is not the redirect the service sends.
  bool handle(const std::string& url);

  bool isAwaitingBrowserCallback() const { return pending_ != nullptr; }
  const std::optional<std::string>& expectedState() const { return expectedState_; }

  // Set by the application shell: activates the application and raises its visible windows.
  std::function<void()> bringApplicationForward;

 private:
  Continuation takePending();

  Continuation pending_;
  std::optional<std::string> expectedState_;
};

// The parts of a URL the callback centre looks at; none when the text has no scheme.
struct CallbackURLParts {
  std::string scheme;
  std::string host;
  std::string path;
  bool operator==(const CallbackURLParts&) const = default;
};
std::optional<CallbackURLParts> splitCallbackURL(const std::string& url);

// What of a URL may be logged: its scheme, host and path, without user information or parameters,
// control characters escaped.
std::string loggableURL(const std::string& url);

}  // namespace kanvel
