/*
 * Passes each change of the crash-report opt-in on to the crash reporter, and supplies the
 * translated texts of that switch to the pane and the wizard.
 */
#include "preferences/PrivacyPanePresenter.h"

#include "settings/L10n.h"

namespace kanvel {

PrivacyPanePresenter::PrivacyPanePresenter(AppPreferences& preferences, CrashReporting& crashReporting)
    : preferences_(preferences), crashReporting_(crashReporting) {
  // The signal's value is ignored, since applyOptIn() reads the stored opt-in and the use mode
  // together. A change of mode alone applies nothing here.
  optInConnection_ = preferences_.crashReportsOptIn.signalChanged.connect([this](bool) { applyOptIn(); });
}

// Only an exact match gives avatarStudio; an unknown string falls to faceLink just as an empty one
// does.
AppUseMode PrivacyPanePresenter::reportedUseMode(std::string_view useModeRaw) {
  return useModeRaw == rawValue(AppUseMode::avatarStudio) ? AppUseMode::avatarStudio : AppUseMode::faceLink;
}

PrivacyPanePresenter::CrashReportTexts PrivacyPanePresenter::crashReportTexts(const std::filesystem::path& reportsFolder) {
  return {L10n::t("settings.privacy.crash_reports"), L10n::t("settings.privacy.crash_reports_help_fmt", reportsFolder.string()),
          L10n::t("settings.privacy.crash_reports_footer_fmt", reportsFolder.string())};
}

std::string PrivacyPanePresenter::wizardCrashReportsLabel() { return L10n::t("onboarding.crash_reports.accept"); }

std::string PrivacyPanePresenter::wizardCrashReportsFootnote(const std::filesystem::path& reportsFolder) {
  return L10n::t("onboarding.crash_reports.footnote_fmt", reportsFolder.string());
}

void PrivacyPanePresenter::applyOptIn() {
  crashReporting_.apply(preferences_.crashReportsOptIn.get(), reportedUseMode(preferences_.useModeRaw.get()));
}

}  // namespace kanvel
