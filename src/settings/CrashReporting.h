#pragma once

#include "platform/crash/CrashReportingBootstrap.h"
#include "settings/AppEnumerations.h"

#include <filesystem>
#include <optional>

namespace kanvel {

// Applies the user's crash-report choice: in this process by starting, re-tagging or closing the
// crash reporter, and for the camera extension by mirroring the choice into the app-group suite,
// which the extension reads when it next starts. Main thread only.
class CrashReporting {
 public:
  // The process-wide instance, which the application entry hands on and the crash tests' helper
  // applies; it does no work until the first apply.
  static CrashReporting& shared();

  explicit CrashReporting(CrashReportingBootstrap::Environment environment = {});

  void apply(bool optIn, std::optional<AppUseMode> useMode);

  // The folder the reporter of this process writes its reports to (they stay there: nothing is sent).
  std::filesystem::path reportsDirectory() const;

  bool isOptedIn() const { return isOptedIn_; }
  bool isSDKStarted() const { return isSDKStarted_; }

 private:
  void mirrorToAppGroup(bool optIn);
  void tagScope(const std::optional<std::string>& modeText);

  CrashReportingBootstrap::Environment environment_;
  bool isOptedIn_ = false;
  bool isSDKStarted_ = false;
};

}  // namespace kanvel
