#include "PreferencesFixture.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "preferences/PrivacyPanePresenter.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

struct CrashFixture {
  CrashFixture() {
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
    environment.configDirectory = f.dir / "config";
    environment.reporter = &reporter;
  }
  bool tagged(const std::string& tag) {
    const auto events = reporter.takeEvents();
    return std::find(events.begin(), events.end(), tag) != events.end();
  }
  PreferencesFixture f;
  RecordingCrashReporter reporter;
  CrashReportingBootstrap::Environment environment;
};

}  // namespace

TEST(PrivacyPanePresenter, ReportsAreTaggedWithAModeEvenBeforeOneIsChosen) {
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode(""), AppUseMode::faceLink);
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode("faceLink"), AppUseMode::faceLink);
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode("avatarStudio"), AppUseMode::avatarStudio);
  EXPECT_EQ(PrivacyPanePresenter::reportedUseMode("studio"), AppUseMode::faceLink);

  CrashFixture c;
  c.f.preferences.useModeRaw = std::string("avatarStudio");
  CrashReporting crashReporting(c.environment);
  PrivacyPanePresenter presenter(c.f.preferences, crashReporting);
  c.f.preferences.crashReportsOptIn = true;
  EXPECT_TRUE(c.tagged("tag use_mode=avatarStudio"));
}

// Showing the pane applies nothing; each later change is applied in order, on and then off.
TEST(PrivacyPanePresenter, EachChangeOfTheOptInIsAppliedInOrder) {
  CrashFixture c;
  c.f.preferences.crashReportsOptIn = false;
  CrashReporting crashReporting(c.environment);
  PrivacyPanePresenter presenter(c.f.preferences, crashReporting);
  EXPECT_EQ(c.reporter.starts, 0);

  c.f.preferences.crashReportsOptIn = true;
  EXPECT_TRUE(crashReporting.isSDKStarted());
  EXPECT_TRUE(c.tagged("tag use_mode=faceLink"));
  c.f.preferences.crashReportsOptIn = false;
  EXPECT_FALSE(crashReporting.isSDKStarted());
  EXPECT_EQ(c.reporter.starts, 1);
  EXPECT_EQ(c.reporter.closes, 1);
}
