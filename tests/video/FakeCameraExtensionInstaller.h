#pragma once

#include "video/CameraExtensionInstallerPort.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::testing {

// Answers at once from its fields and records the requests in order; `onRequest` sees each request
// as it is made, to check what the caller had done before it.
class FakeCameraExtensionInstaller final : public CameraExtensionInstallerPort {
 public:
  CameraExtensionStatus current;
  // What `current` becomes after a successful activation.
  CameraExtensionStatus afterInstall{true, false, false};
  std::optional<CameraExtensionError> installFailure;
  std::optional<CameraExtensionError> uninstallFailure;
  std::vector<std::string> requests;
  std::function<void(const std::string&)> onRequest;

  void install(Completion completion) override {
    note("install");
    if (installFailure) return completion(Result<void, CameraExtensionError>::failure(*installFailure));
    current = afterInstall;
    completion(Result<void, CameraExtensionError>::success());
  }
  void uninstall(Completion completion) override {
    note("uninstall");
    if (uninstallFailure) return completion(Result<void, CameraExtensionError>::failure(*uninstallFailure));
    current = {};
    completion(Result<void, CameraExtensionError>::success());
  }
  void status(StatusCompletion completion) override {
    note("status");
    completion(current);
  }

 private:
  void note(const std::string& request) {
    requests.push_back(request);
    if (onRequest) onRequest(request);
  }
};

}  // namespace kanvel::testing
