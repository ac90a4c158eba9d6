#pragma once

#include "settings/AppPreferences.h"
#include "settings/CrashReporting.h"
#include "settings/ScopedConnection.h"

#include <filesystem>
#include <string>

namespace kanvel {

// The privacy pane's one reaction: while the pane is shown, each change of the crash-report opt-in,
// whoever made it, is applied to the crash reporter at once. Showing the pane applies nothing.
class PrivacyPanePresenter {
 public:
  PrivacyPanePresenter(AppPreferences& preferences, CrashReporting& crashReporting);

  // The reports are always tagged: a mode not chosen yet counts as Face Link.
  static AppUseMode reportedUseMode(std::string_view useModeRaw);

  // What the crash-report switch is called and says, here and in the wizard alike: reports are
  // files in `reportsFolder` on this computer, never sent.
  struct CrashReportTexts {
    std::string switchLabel;
    std::string help;
    std::string footer;
    bool operator==(const CrashReportTexts&) const = default;
  };
  static CrashReportTexts crashReportTexts(const std::filesystem::path& reportsFolder);
  CrashReportTexts crashReportTexts() const { return crashReportTexts(crashReporting_.reportsDirectory()); }
  // The wizard's checkbox label and footnote for the same switch.
  static std::string wizardCrashReportsLabel();
  static std::string wizardCrashReportsFootnote(const std::filesystem::path& reportsFolder);

 private:
  void applyOptIn();

  AppPreferences& preferences_;
  CrashReporting& crashReporting_;
  ScopedConnection optInConnection_;
};

}  // namespace kanvel
