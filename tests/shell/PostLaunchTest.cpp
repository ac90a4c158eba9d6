#include "crashreporting/RecordingCrashReporter.h"
#include "support/FakeAvatarSelection.h"
#include "shell/AppPostLaunchCoordinator.h"
#include "platform/time/FakeClock.h"
#include "support/TempDir.h"
#include "updates/UpdaterFakes.h"

#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;

namespace {

// A crash reporter that notes whether the updater had already started when it was started itself.
class OrderWitness final : public platform::crash::CrashReporter {
 public:
  explicit OrderWitness(const AppUpdaterController& updater) : updater_(updater) {}
  void start(const platform::crash::ReporterOptions& options) override {
    updaterRanFirst = updater_.hasStarted();
    recorded.start(options);
  }
  void setTag(const std::string& key, const std::string& value) override { recorded.setTag(key, value); }
  void close() override { recorded.close(); }

  kanvel::testing::RecordingCrashReporter recorded;
  std::optional<bool> updaterRanFirst;

 private:
  const AppUpdaterController& updater_;
};

}  // namespace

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
    AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    preferences.useModeRaw = c.mode;  // the start-up sequence may have chosen a mode for ""
    kanvel::testing::QueuedFetcher fetcher;
    kanvel::testing::ScriptedUserDriver dialogs;
    time::FakeClock clock;
    AppUpdaterController updater({domain, fetcher, dialogs, clock, "1"});
    OrderWitness reporter(updater);
    CrashReportingBootstrap::Environment environment;
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
    environment.configDirectory = dir / "config";
    environment.reporter = &reporter;
    CrashReporting crashReporting(environment);
    AppPostLaunchCoordinator::runAfterOnboarding(preferences, updater, crashReporting);
    EXPECT_EQ(updater.hasStarted(), c.runs) << c.mode;
    EXPECT_EQ(crashReporting.isSDKStarted(), c.runs) << c.mode;
    // The crash-reporting choice is applied first, so a crash in the updater's start is reported.
    EXPECT_EQ(reporter.updaterRanFirst, c.runs ? std::optional<bool>(false) : std::nullopt) << c.mode;
    const auto events = reporter.recorded.takeEvents();
    if (c.runs) {
      EXPECT_NE(std::find(events.begin(), events.end(), std::string("tag use_mode=") + c.mode), events.end());
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}
