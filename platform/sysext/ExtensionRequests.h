#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kanvel::sysext {

// What the system knows of one registered copy of the extension.
struct ExtensionProperties {
  bool isAwaitingUserApproval = false;
  bool isUninstalling = false;
  bool operator==(const ExtensionProperties&) const = default;
};

enum class RequestKind { activation, deactivation, properties };
using RequestID = uint64_t;

// The answers to a submitted request, each naming the request it answers. Delivered on the main
// thread, never from inside `submit`.
class RequestDelegate {
 public:
  virtual ~RequestDelegate() = default;
  virtual void requestNeedsUserApproval(RequestID request) = 0;
  virtual void requestDidFinish(RequestID request) = 0;
  virtual void requestDidFail(RequestID request, const std::string& error) = 0;
  virtual void requestFoundProperties(RequestID request, const std::vector<ExtensionProperties>& properties) = 0;
};

// Registers, starts, stops and reports the extension process.
class ExtensionManager {
 public:
  virtual ~ExtensionManager() = default;
  virtual void submit(RequestID request, RequestKind kind, RequestDelegate& delegate) = 0;
};

}  // namespace kanvel::sysext
