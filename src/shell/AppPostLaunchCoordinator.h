#pragma once

#include "settings/AppPreferences.h"
#include "settings/CrashReporting.h"
#include "updates/AppUpdaterController.h"

namespace kanvel {

// What runs once onboarding is complete: the crash-reporting choice first, then the updater.
struct AppPostLaunchCoordinator {
  static void runAfterOnboarding(AppPreferences& preferences, AppUpdaterController& updater, CrashReporting& crashReporting);
};

}  // namespace kanvel
