#pragma once

#include "platform/result/Result.h"

#include <functional>
#include <string>

namespace kanvel {

struct CameraExtensionStatus {
  bool isInstalled = false;
  bool isAwaitingApproval = false;
  bool isUninstallPending = false;
  bool operator==(const CameraExtensionStatus&) const = default;
};

struct CameraExtensionError {
  std::string domain;
  int code = 0;
  std::string message;
  bool operator==(const CameraExtensionError&) const = default;
};

// What the routing manager needs of the extension installer, so that tests answer in its place.
// Every completion is called once, on the main thread.
class CameraExtensionInstallerPort {
 public:
  using Completion = std::function<void(const Result<void, CameraExtensionError>&)>;
  using StatusCompletion = std::function<void(const CameraExtensionStatus&)>;

  virtual ~CameraExtensionInstallerPort() = default;
  virtual void install(Completion completion) = 0;
  virtual void uninstall(Completion completion) = 0;
  // Never fails: a failed or timed-out query reads as nothing installed.
  virtual void status(StatusCompletion completion) = 0;
};

}  // namespace kanvel
