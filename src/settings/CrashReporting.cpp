/*
 * Carries the crash-report choice to the reporter of this process and to the app-group suite. Each
 * apply mirrors the choice first, then compares it with whether the reporter is running, and so
 * starts, re-tags, closes or leaves it alone.
 */
#include "settings/CrashReporting.h"

#include "platform/log/Log.h"
#include "settings/RawEnum.h"

namespace kanvel {
namespace {
constexpr std::string_view kLogCategory = "crash";
}

CrashReporting& CrashReporting::shared() {
  static CrashReporting instance;
  return instance;
}

CrashReporting::CrashReporting(CrashReportingBootstrap::Environment environment) : environment_(std::move(environment)) {}

void CrashReporting::apply(bool optIn, std::optional<AppUseMode> useMode) {
  isOptedIn_ = optIn;
  // Comes before the branches, several of which return early, so that the extension's copy is
  // written on every path.
  mirrorToAppGroup(optIn);
  if (optIn) {
    std::optional<std::string> modeText;
    if (useMode) modeText = std::string(rawValue(*useMode));
    // A running reporter is not started twice; only its tags follow the new mode.
    if (isSDKStarted_) {
      tagScope(modeText);
      return;
    }
    CrashReportingBootstrap::start(CrashReportingBootstrap::ProcessTag::host, modeText, environment_);
    isSDKStarted_ = true;
    return;
  }
  if (!isSDKStarted_) {
    log::info(kLogCategory, "CrashReporting: opt-in disabled");
    return;
  }
  environment_.resolvedReporter().close();
  log::info(kLogCategory, "CrashReporting: closed");
  // Cleared so that a later opt-in goes through a full start again.
  isSDKStarted_ = false;
}

std::filesystem::path CrashReporting::reportsDirectory() const {
  return CrashReportingBootstrap::startOptions(CrashReportingBootstrap::ProcessTag::host, environment_).reportsDirectory;
}

void CrashReporting::mirrorToAppGroup(bool optIn) {
  // Every call rewrites the entry, so a suite edited behind our back is corrected on the next apply.
  auto suite = CrashReportingBootstrap::appGroupDefaults(environment_);
  if (!suite) {
    log::warning(kLogCategory, "CrashReporting: App Group defaults unavailable; extension will not see opt-in");
    return;
  }
  // The domain writes its file on every set, which is the synchronisation the extension needs.
  suite->setBool(CrashReportingBootstrap::kOptInKey, optIn);
}

void CrashReporting::tagScope(const std::optional<std::string>& modeText) {
  auto& reporter = environment_.resolvedReporter();
  reporter.setTag("process", CrashReportingBootstrap::tagValue(CrashReportingBootstrap::ProcessTag::host));
  // Without a mode the tag is not touched, so one set earlier stays.
  if (modeText && !modeText->empty()) reporter.setTag("use_mode", *modeText);
}

}  // namespace kanvel
