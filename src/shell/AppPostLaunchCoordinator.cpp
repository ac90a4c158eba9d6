#include "shell/AppPostLaunchCoordinator.h"

namespace kanvel {

void AppPostLaunchCoordinator::runAfterOnboarding(AppPreferences& preferences, AppUpdaterController& updater,
                                                  CrashReporting& crashReporting) {
  if (!preferences.acceptedPrivateAPIDisclaimer.get()) return;
  const auto mode = preferences.chosenUseMode();
  if (!mode) return;
  crashReporting.apply(preferences.crashReportsOptIn.get(), mode);
  updater.startAfterOnboarding(preferences.updatesAutomaticChecks.get());
}

}  // namespace kanvel
