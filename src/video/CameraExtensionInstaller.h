#pragma once

#include "platform/sysext/ExtensionRequests.h"
#include "platform/time/Clock.h"
#include "video/CameraExtensionInstallerPort.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kanvel {

// Activates, removes and queries the camera extension, each request answered once within 45
// seconds. Main thread only.
//
// Each request carries its own id and only an answer naming that id completes it, so an answer
// that comes late (after its time limit) or belongs to an earlier request of the same kind never
// completes another caller's request.
class CameraExtensionInstaller final : public CameraExtensionInstallerPort, public sysext::RequestDelegate {
 public:
  using Status = CameraExtensionStatus;
  using Error = CameraExtensionError;

  static constexpr const char* kIdentifier = "com.tessaforge.kanvel.CameraExtension";
  static constexpr double kRequestTimeoutSeconds = 45;
  static constexpr const char* kErrorDomain = "kanvel.CameraExtension";
  static constexpr int kTimeoutCode = 2;
  static constexpr int kSystemErrorCode = 1;

  CameraExtensionInstaller(sysext::ExtensionManager& manager, time::Clock& clock);
  ~CameraExtensionInstaller() override;
  CameraExtensionInstaller(const CameraExtensionInstaller&) = delete;
  CameraExtensionInstaller& operator=(const CameraExtensionInstaller&) = delete;

  // The extension executable beside the running one: <prefix>/bin after installation, the build
  // tree's shell folder before.
  static std::filesystem::path extensionExecutable();

  void install(Completion completion) override;
  void uninstall(Completion completion) override;
  void status(StatusCompletion completion) override;

  static Error timeoutError(const std::string& label);
  static Status statusOf(const std::vector<sysext::ExtensionProperties>& records);

  void requestNeedsUserApproval(sysext::RequestID request) override;
  void requestDidFinish(sysext::RequestID request) override;
  void requestDidFail(sysext::RequestID request, const std::string& error) override;
  void requestFoundProperties(sysext::RequestID request, const std::vector<sysext::ExtensionProperties>& properties) override;

 private:
  using Answer = Result<std::vector<sysext::ExtensionProperties>, Error>;
  struct Pending {
    std::function<void(const Answer&)> complete;
    time::Timer timeout;
  };

  void submit(sysext::RequestKind kind, const std::string& label, std::function<void(const Answer&)> complete);
  void answer(sysext::RequestID request, const Answer& result);

  sysext::ExtensionManager& manager_;
  time::Clock& clock_;
  sysext::RequestID nextRequest_ = 1;
  std::map<sysext::RequestID, Pending> pending_;
};

}  // namespace kanvel
