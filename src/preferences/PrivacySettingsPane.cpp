/*
 * Builds the privacy page as two groups of switches, handing each row its preference and the
 * shared connections_ list.
 */
#include "preferences/PrivacySettingsPane.h"

#include "preferences/PreferenceRows.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

PrivacySettingsPane::PrivacySettingsPane(AppPreferences& preferences, CrashReporting& crashReporting)
    : Gtk::Box(Gtk::Orientation::VERTICAL), presenter_(preferences, crashReporting) {
  AdwPreferencesPage* page = rows::page(*this);
  AdwPreferencesGroup* preview =
      rows::group(page, L10n::t("settings.privacy.section_preview"), L10n::t("settings.privacy.footer"));
  rows::switchRow(preview, L10n::t("settings.privacy.blur"), L10n::t("settings.privacy.blur_help"), preferences.mosaicPreview,
                  connections_);
  rows::switchRow(preview, L10n::t("settings.privacy.landmarks"), L10n::t("settings.privacy.landmarks_help"),
                  preferences.showLandmarks, connections_);
  // Taken from the presenter because the help and the footer name the reporter's own reports
  // folder.
  const auto crashTexts = presenter_.crashReportTexts();
  AdwPreferencesGroup* diagnostics = rows::group(page, L10n::t("settings.privacy.section_diagnostics"), crashTexts.footer);
  // The row is given only the preference. The reporter hears of a change through the connection
  // presenter_ made in its constructor, before this row existed.
  rows::switchRow(diagnostics, crashTexts.switchLabel, crashTexts.help, preferences.crashReportsOptIn, connections_);
}

}  // namespace kanvel
