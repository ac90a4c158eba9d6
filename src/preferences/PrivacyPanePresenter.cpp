#include "preferences/PrivacyPanePresenter.h"

namespace kanvel {

PrivacyPanePresenter::PrivacyPanePresenter(AppPreferences& preferences, CrashReporting& crashReporting)
    : preferences_(preferences), crashReporting_(crashReporting) {
  optInConnection_ = preferences_.crashReportsOptIn.signalChanged.connect([this](bool) { applyOptIn(); });
}

AppUseMode PrivacyPanePresenter::reportedUseMode(std::string_view useModeRaw) {
  return useModeRaw == rawValue(AppUseMode::avatarStudio) ? AppUseMode::avatarStudio : AppUseMode::faceLink;
}

void PrivacyPanePresenter::applyOptIn() {
  crashReporting_.apply(preferences_.crashReportsOptIn.get(), reportedUseMode(preferences_.useModeRaw.get()));
}

}  // namespace kanvel
