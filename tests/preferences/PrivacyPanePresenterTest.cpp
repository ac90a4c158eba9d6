/*
 * Follows the crash report switch from the stored preference through PrivacyPanePresenter to
 * CrashReporting and the reporter behind it, which here only records what it is told. Each test
 * that applies the switch fills a CrashFixture, builds CrashReporting from its environment, then
 * the presenter, and changes the opt-in last, because the presenter acts on changes made after it
 * exists. The other checks cover the mode a report is tagged with and the wording shown in both
 * languages.
 */
#include "PreferencesFixture.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "preferences/PrivacyPanePresenter.h"
#include "settings/L10n.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// The environment points at this object's own reporter, so a fixture must stay where it was built
// and outlive the CrashReporting made from it. The tests declare it first for that reason.
struct CrashFixture {
  CrashFixture() {
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
    environment.configDirectory = f.dir / "config";
    environment.reporter = &reporter;
  }
  // Compares whole event strings, so both the tag's name and its value must match.
  bool tagged(const std::string& tag) {
    const auto events = reporter.takeEvents();
    return std::find(events.begin(), events.end(), tag) != events.end();
  }
  PreferencesFixture f;
  RecordingCrashReporter reporter;
  CrashReportingBootstrap::Environment environment;
};

}  // namespace

// An empty or unknown stored mode is reported as faceLink; "studio" is no mode's raw value and
// falls back like "".
TEST(PrivacyPanePresenter, ReportsAreTaggedWithAModeEvenBeforeOneIsChosen) {
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode(""), AppUseMode::faceLink);
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode("faceLink"), AppUseMode::faceLink);
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode("avatarStudio"), AppUseMode::avatarStudio);
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode("studio"), AppUseMode::faceLink);

  CrashFixture c;
  c.f.preferences.useModeRaw = std::string("avatarStudio");
  CrashReporting crashReporting(c.environment);
  PrivacyPanePresenter presenter(c.f.preferences, crashReporting);
  // The mode was stored before the opt-in changed, so the tag must carry it and not the fallback.
  c.f.preferences.crashReportsOptIn = true;
  EXPECT_TRUE(c.tagged("tag use_mode=avatarStudio"));
}

// Showing the pane applies nothing; each later change is applied in order, on and then off.
TEST(PrivacyPanePresenter, EachChangeOfTheOptInIsAppliedInOrder) {
  CrashFixture c;
  // Stored before the presenter exists, so that setting true further down is a real change from
  // off to on.
  c.f.preferences.crashReportsOptIn = false;
  CrashReporting crashReporting(c.environment);
  PrivacyPanePresenter presenter(c.f.preferences, crashReporting);
  EXPECT_EQ(c.reporter.starts, 0);

  c.f.preferences.crashReportsOptIn = true;
  EXPECT_TRUE(crashReporting.isSDKStarted());
  EXPECT_TRUE(c.tagged("tag use_mode=faceLink"));
  c.f.preferences.crashReportsOptIn = false;
  EXPECT_FALSE(crashReporting.isSDKStarted());
  // One start and one close for one on and one off: neither change was applied twice.
  EXPECT_EQ(c.reporter.starts, 1);
  EXPECT_EQ(c.reporter.closes, 1);
}

// The wizard and the privacy pane tell one truth about the same switch: its name is the same in
// both, and both name the folder the reporter really writes to; nothing says reports are sent.
TEST(PrivacyPanePresenter, TheWizardAndThePaneDescribeTheSameLocalReports) {
  CrashFixture c;
  // Set before CrashReporting is built from the environment; the path lies in the test's own
  // temporary folder.
  c.environment.reportsDirectory = c.f.dir / "data" / "kanvel" / "crash-reports";
  CrashReporting crashReporting(c.environment);
  PrivacyPanePresenter presenter(c.f.preferences, crashReporting);
  c.f.preferences.crashReportsOptIn = true;
  // Stops here if nothing started, as the folder read from the reporter's options would then be
  // empty, and an empty string is found in any text.
  ASSERT_EQ(c.reporter.starts, 1);
  const std::string written = c.reporter.lastOptions.reportsDirectory.string();
  EXPECT_EQ(crashReporting.reportsDirectory(), c.reporter.lastOptions.reportsDirectory);

  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    // Fetched again in each round, after the locale is set, so the texts are in the language under
    // test.
    const auto pane = presenter.crashReportTexts();
    EXPECT_EQ(pane.switchLabel, PrivacyPanePresenter::wizardCrashReportsLabel());
    EXPECT_NE(pane.help.find(written), std::string::npos) << pane.help;
    EXPECT_NE(pane.footer.find(written), std::string::npos) << pane.footer;
    EXPECT_NE(PrivacyPanePresenter::wizardCrashReportsFootnote(crashReporting.reportsDirectory()).find(written),
              std::string::npos);
    for (const std::string& text : {pane.switchLabel, pane.help, pane.footer}) {
      // The English and the Japanese phrases are both looked for in either language, which also
      // catches a text left untranslated.
      for (const char* claim : {"Send ", "sent to", "を送信", "送ります"}) {
        EXPECT_EQ(text.find(claim), std::string::npos) << "\"" << text << "\" says reports leave the computer";
      }
    }
  }
  // The override is global to the process, so it is cleared for the tests that follow.
  L10n::setOverrideLocale(std::nullopt);
}
