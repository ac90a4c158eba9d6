#include "crashreporting/RecordingCrashReporter.h"
#include "shell/AppPostLaunchCoordinator.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;

// The crash-reporting choice is applied, and only then the updater started, once the disclaimer is
// accepted and a use mode (spelled exactly) is stored.
TEST(AppPostLaunchCoordinator, RunsOnlyAfterOnboardingAndInOrder) {
  struct Case {
    bool accepted;
    const char* mode;
    bool runs;
  };
  const Case cases[] = {{true, "avatarStudio", true}, {true, "faceLink", true}, {false, "faceLink", false},
                        {true, "FaceLink", false}, {true, "", false}};
  for (const Case& c : cases) {
    kanvel::testing::TempDir dir;
    std::ofstream(dir / "p.json") << nlohmann::json{{"onboarding.acceptedPrivateAPI", c.accepted},
                                                    {"privacy.crashReportsOptIn", true},
                                                    {"updates.automaticChecks", false}}.dump();
    platform::DefaultsDomain domain("p", dir.path());
    AppPreferences preferences(domain, AvatarSelectionSource(domain, dir / "user"));
    preferences.useModeRaw = c.mode;  // the start-up sequence may have chosen a mode for ""
    kanvel::testing::RecordingCrashReporter reporter;
    CrashReportingBootstrap::Environment environment;
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
    environment.configDirectory = dir / "config";
    environment.reporter = &reporter;
    CrashReporting crashReporting(environment);
    AppUpdaterController updater;
    AppPostLaunchCoordinator::runAfterOnboarding(preferences, updater, crashReporting);
    EXPECT_EQ(updater.hasStarted(), c.runs) << c.mode;
    EXPECT_EQ(crashReporting.isSDKStarted(), c.runs) << c.mode;
    const auto events = reporter.takeEvents();
    if (c.runs) {
      EXPECT_NE(std::find(events.begin(), events.end(), std::string("tag use_mode=") + c.mode), events.end());
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}
