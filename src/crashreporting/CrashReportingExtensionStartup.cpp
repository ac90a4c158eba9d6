#include "platform/crash/CrashReportingBootstrap.h"

#include "platform/log/Log.h"

namespace kanvel {

void CrashReportingBootstrap::applyExtensionStartup(const Environment& environment) {
  // Read once: a change made in the application reaches the extension at its next start.
  auto suite = appGroupDefaults(environment);
  if (suite && suite->boolean(kOptInKey).value_or(false)) {
    start(ProcessTag::cameraExtension, std::nullopt, environment);
    return;
  }
  log::info("crash", "CrashReporting(extension): opt-in off");
}

}  // namespace kanvel
