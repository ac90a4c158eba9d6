#include "video/CameraExtensionInstaller.h"

#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"

#include <filesystem>

namespace kanvel {
CameraExtensionInstaller::CameraExtensionInstaller(sysext::ExtensionManager& manager, time::Clock& clock)
    : manager_(manager), clock_(clock) {}

CameraExtensionInstaller::~CameraExtensionInstaller() = default;

std::filesystem::path CameraExtensionInstaller::extensionExecutable() {
  return files::executablePath().parent_path() / "kanvel-camera-extension";
}

CameraExtensionInstaller::Error CameraExtensionInstaller::timeoutError(const std::string& label) {
  return {kErrorDomain, kTimeoutCode,
          "Camera extension " + label + " timed out. If uninstall is pending, restart your computer and try again."};
}

CameraExtensionInstaller::Status CameraExtensionInstaller::statusOf(const std::vector<sysext::ExtensionProperties>& records) {
  Status status;
  for (const auto& record : records) {
    if (record.isAwaitingUserApproval) return {false, true, false};
  }
  for (const auto& record : records) {
    if (record.isUninstalling) {
      status.isUninstallPending = true;
    } else {
      status.isInstalled = true;
    }
  }
  return status;
}

void CameraExtensionInstaller::submit(sysext::RequestKind kind, const std::string& label,
                                      std::function<void(const Answer&)> complete) {
  const sysext::RequestID request = nextRequest_++;
  Pending& pending = pending_[request];
  pending.complete = std::move(complete);
  pending.timeout = clock_.after(time::Seconds(kRequestTimeoutSeconds), [this, request, label] {
    answer(request, Answer::failure(timeoutError(label)));
  });
  manager_.submit(request, kind, *this);
}

// The first answer for a request completes it; whatever comes for it later finds nothing.
void CameraExtensionInstaller::answer(sysext::RequestID request, const Answer& result) {
  auto found = pending_.find(request);
  if (found == pending_.end()) return;
  auto complete = std::move(found->second.complete);
  pending_.erase(found);  // cancels the time limit
  complete(result);
}

void CameraExtensionInstaller::install(Completion completion) {
  submit(sysext::RequestKind::activation, "install", [completion = std::move(completion)](const Answer& answer) {
    completion(answer.ok() ? Result<void, Error>::success() : Result<void, Error>::failure(answer.error()));
  });
}

void CameraExtensionInstaller::uninstall(Completion completion) {
  submit(sysext::RequestKind::deactivation, "uninstall", [completion = std::move(completion)](const Answer& answer) {
    completion(answer.ok() ? Result<void, Error>::success() : Result<void, Error>::failure(answer.error()));
  });
}

void CameraExtensionInstaller::status(StatusCompletion completion) {
  submit(sysext::RequestKind::properties, "properties", [completion = std::move(completion)](const Answer& answer) {
    completion(answer.ok() ? statusOf(answer.value()) : Status{});
  });
}

void CameraExtensionInstaller::requestNeedsUserApproval(sysext::RequestID request) {
  log::info("video", "Camera Extension needs user approval");
  answer(request, Answer::success({}));
}

void CameraExtensionInstaller::requestDidFinish(sysext::RequestID request) { answer(request, Answer::success({})); }

void CameraExtensionInstaller::requestDidFail(sysext::RequestID request, const std::string& error) {
  answer(request, Answer::failure(Error{kErrorDomain, kSystemErrorCode, error}));
}

void CameraExtensionInstaller::requestFoundProperties(sysext::RequestID request,
                                                      const std::vector<sysext::ExtensionProperties>& properties) {
  answer(request, Answer::success(properties));
}

}  // namespace kanvel
