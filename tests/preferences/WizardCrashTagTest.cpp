/*
 * Walks the wizard model through six advances, once per use mode, with a fake updater and a
 * recording crash reporter behind the finish callback. The choice travels through the shared
 * preferences: the model stores it, the callback starts crash reporting from them, and the
 * recorded events are then checked.
 */
#include "WizardFixture.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "platform/time/FakeClock.h"
#include "preferences/ModeWizardModel.h"
#include "settings/CrashReporting.h"
#include "shell/AppPostLaunchCoordinator.h"
#include "updates/UpdaterFakes.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kanvel;

// A new user's store already holds a use mode that the start-up migration guessed; the crash
// reports must carry the mode the user picks in the wizard, applied by the finish's callback.
TEST(WizardCrashTag, ReportsAreTaggedWithTheModeChosenInTheWizard) {
  // Both modes are tried because a single one could equal the guess and pass without the choice
  // being applied.
  for (AppUseMode chosen : {AppUseMode::faceLink, AppUseMode::avatarStudio}) {
    kanvel::testing::WizardFixture f(nlohmann::json{{"updates.automaticChecks", false}});
    const auto guessed = f.preferences->chosenUseMode();
    kanvel::testing::QueuedFetcher fetcher;
    kanvel::testing::ScriptedUserDriver dialogs;
    time::FakeClock clock;
    AppUpdaterController updater({*f.domain, fetcher, dialogs, clock, "1"});
    // Declared before crashReporting, which is given its address, so it is destroyed after it.
    kanvel::testing::RecordingCrashReporter reporter;
    CrashReportingBootstrap::Environment environment;
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
    environment.configDirectory = f.dir / "config";
    environment.reporter = &reporter;
    CrashReporting crashReporting(environment);

    // The callback ignores its mode argument, so the choice must already be in the preferences
    // when it runs.
    ModeWizardModel model(*f.preferences, true, [&](AppUseMode) {
      AppPostLaunchCoordinator::runAfterOnboarding(*f.preferences, updater, crashReporting);
    });
    model.show();
    model.setAcceptedDisclaimer(true);
    model.advance();
    model.setCrashReportsOptInDraft(true);
    model.advance();
    model.advance();
    model.select(chosen);
    model.advance();
    model.advance();
    EXPECT_TRUE(reporter.takeEvents().empty()) << "nothing is reported before the finish";
    model.advance();

    const auto events = reporter.takeEvents();
    const std::string tag = std::string("tag use_mode=") + std::string(rawValue(chosen));
    EXPECT_NE(std::find(events.begin(), events.end(), tag), events.end()) << tag << " guessed "
                                                                           << (guessed ? rawValue(*guessed) : "none");
    // A prefix match counts tags of whatever mode: guessed then chosen would give 2 and fail,
    // although the search above succeeds.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("tag use_mode=", 0) == 0; }), 1);
  }
}
