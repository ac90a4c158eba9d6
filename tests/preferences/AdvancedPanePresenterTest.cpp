#include "PreferencesFixture.h"
#include "platform/time/FakeClock.h"
#include "preferences/AdvancedPanePresenter.h"
#include "settings/L10n.h"
#include "stage/CameraVRMStagePresenter.h"
#include "support/EnglishWords.h"
#include "updates/UpdaterFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

struct UpdaterFixture {
  UpdaterFixture() : updaterDefaults("u", f.dir.path()) {
    controller.emplace(AppUpdaterController::Environment{updaterDefaults, fetcher, dialogs, clock, "100"});
  }
  PreferencesFixture f;
  platform::DefaultsDomain updaterDefaults;
  QueuedFetcher fetcher;
  ScriptedUserDriver dialogs;
  time::FakeClock clock;
  std::optional<AppUpdaterController> controller;
};

}  // namespace

TEST(AdvancedPanePresenter, UnknownStoredValuesShowTheFallbackItemUntilAPick) {
  UpdaterFixture u;
  AdvancedPanePresenter presenter(u.f.preferences, *u.controller);
  u.f.preferences.languageRaw = std::string("fr");
  u.f.preferences.visualizationModeRaw = std::string("3D");
  EXPECT_EQ(presenter.shownLanguage(), AppLanguage::system);
  EXPECT_EQ(presenter.shownVisualization(), VisualizationMode::both);
  EXPECT_EQ(u.f.preferences.languageRaw.get(), "fr");

  presenter.pickVisualization(VisualizationMode::sampleHead);
  EXPECT_EQ(u.f.preferences.visualizationModeRaw.get(), "SampleHead 3D");
  presenter.pickLanguage(AppLanguage::japanese);
  EXPECT_EQ(u.f.preferences.languageRaw.get(), "ja");
  EXPECT_EQ(L10n::overrideLocale(), std::optional<std::string>("ja"));
  presenter.pickLanguage(AppLanguage::system);
}

// Only changes made while the pane is shown switch the scheduled checks.
TEST(AdvancedPanePresenter, TheAutomaticChecksSwitchReachesTheUpdaterLive) {
  UpdaterFixture u;
  updates::Updater& framework = u.controller->updaterController();
  u.f.preferences.updatesAutomaticChecks = true;
  framework.setAutomaticallyChecksForUpdates(true);
  {
    AdvancedPanePresenter presenter(u.f.preferences, *u.controller);
    EXPECT_TRUE(framework.automaticallyChecksForUpdates());
    u.f.preferences.updatesAutomaticChecks = false;
    EXPECT_FALSE(framework.automaticallyChecksForUpdates());
    u.f.preferences.updatesAutomaticChecks = true;
    EXPECT_TRUE(framework.automaticallyChecksForUpdates());
  }
  u.f.preferences.updatesAutomaticChecks = false;
  EXPECT_TRUE(framework.automaticallyChecksForUpdates());
}

TEST(AdvancedPanePresenter, CheckNowClearsAShownErrorAtOnce) {
  UpdaterFixture u;
  AdvancedPanePresenter presenter(u.f.preferences, *u.controller);
  int redraws = 0;
  presenter.signalReadoutsChanged.connect([&] { ++redraws; });
  u.controller->lastUserFacingError = std::string("feed unreachable");
  EXPECT_EQ(presenter.updateErrorText(), "feed unreachable");
  presenter.checkNow();
  EXPECT_EQ(presenter.updateErrorText(), "");
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(u.fetcher.pending.size(), 1u);  // the framework was asked for a check
}

// An update error that arrived in English reads in Japanese once the language changed (the pane is
// rebuilt then), not in the language it arrived in until the next check; a peer's own words stay.
TEST(AdvancedPanePresenter, TheUpdateErrorFollowsTheLanguage) {
  UpdaterFixture u;
  u.controller->updaterController();
  AdvancedPanePresenter presenter(u.f.preferences, *u.controller);
  L10n::setOverrideLocale(std::string("en"));
  presenter.checkNow();
  ASSERT_EQ(u.fetcher.pending.size(), 1u);
  u.fetcher.pending.front().done(updates::HttpResult::failure({"Connection refused"}));
  const std::string english = L10n::t("updates.framework.feed_unavailable") + " (Connection refused)";
  EXPECT_EQ(presenter.updateErrorText(), english);
  L10n::setOverrideLocale(std::string("ja"));
  const std::string japanese = L10n::t("updates.framework.feed_unavailable") + " (Connection refused)";
  EXPECT_NE(japanese, english);
  EXPECT_EQ(presenter.updateErrorText(), japanese);
  L10n::setOverrideLocale(std::nullopt);
}

TEST(AdvancedPanePresenter, DumpRowsShowOnlyWithDiagnosticsAndARequestClearsTheErrorOnly) {
  UpdaterFixture u;
  AppPreferences& p = u.f.preferences;
  AdvancedPanePresenter presenter(p, *u.controller);
  p.lastDebugDumpPath = std::string("/tmp/dump-1");
  p.lastDebugDumpError = std::string("disk full");
  p.showDiagnostics = false;
  EXPECT_FALSE(presenter.showsDebugDump());
  EXPECT_EQ(presenter.shownDumpPath(), "");
  EXPECT_EQ(presenter.shownDumpError(), "");

  p.showDiagnostics = true;
  EXPECT_EQ(presenter.shownDumpPath(), "/tmp/dump-1");
  EXPECT_EQ(presenter.shownDumpError(), "disk full");
  const int64_t ticks = p.debugDumpTick.get();
  presenter.requestDebugDump();
  EXPECT_EQ(p.debugDumpTick.get(), ticks + 1);
  EXPECT_EQ(presenter.shownDumpError(), "");
  EXPECT_EQ(presenter.shownDumpPath(), "/tmp/dump-1");
}

// In Dudadu Zivode with the avatar shown, the avatar stage writes the dump that this pane's button
// asks for. When it fails, or no file manager comes to show its folder, the user is told once: on
// the line beside the button, in the interface's language, and not in an alert of the stage as well.
TEST(AdvancedPanePresenter, ADumpAskedForHereIsToldOnceBesideTheButtonInTheUsersLanguage) {
  const std::filesystem::path written = "/home/u/Downloads/kanvel-Debug/20261217-120000";
  struct Case {
    const char* what;
    bool dumpWritten;
    std::optional<FolderNotShown> revealFailure;
    const char* key;  // the line's text; empty for the dump writer's own
  };
  const Case cases[] = {
      {"no file manager", true, FolderNotShown{true, "No application is registered as handling this file"},
       "debug.dump.no_file_manager"},
      {"file manager gone", true,
       FolderNotShown{false, "Failed to execute child process “nautilus” (No such file or directory)"},
       "debug.dump.reveal_failed"},
      {"not written", false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    UpdaterFixture u;
    AppPreferences& p = u.f.preferences;
    p.setLanguage(AppLanguage::japanese);
    p.showDiagnostics = true;
    VRMAssetStore models{u.f.domain, u.f.dir / "user", u.f.dir / "WebVRM"};
    BackgroundAssetStore backgrounds{u.f.domain, u.f.dir / "user"};
    AvatarFileIntake intake{AvatarFileIntake::inlineRunner()};
    CameraVRMStagePresenter::Hooks hooks;
    hooks.revealFolder = [&c](const std::filesystem::path&) { return c.revealFailure; };
    CameraVRMStagePresenter stage(p, models, backgrounds, intake, StageMode::vrmOnly, hooks);
    AdvancedPanePresenter pane(p, *u.controller);

    // The failed write's text as the dump writer gives it: the interface's lead, the system's words.
    const std::string writeFailed = L10n::t("debug.dump.error.write", "No space left on device");
    pane.requestDebugDump();
    stage.onDebugDumpFinished(c.dumpWritten ? Result<std::filesystem::path, std::string>::success(written)
                                            : Result<std::filesystem::path, std::string>::failure(writeFailed));
    EXPECT_FALSE(stage.notice().has_value()) << c.what << ": told again in the stage";
    const std::string line = pane.shownDumpError();
    const std::string systemWords = c.revealFailure ? c.revealFailure->systemWords : "No space left on device";
    EXPECT_EQ(line, c.dumpWritten ? L10n::t(c.key, written.string(), systemWords) : writeFailed) << c.what;
    // What happened is said in Japanese; the system's words, English here, come only after it.
    const size_t words = line.rfind(systemWords);
    ASSERT_NE(words, std::string::npos) << c.what << ": " << line;
    EXPECT_EQ(kanvel::testing::englishWordsIn(line.substr(0, words), {"home", "Downloads", "kanvel", "Debug"}),
              std::vector<std::string>{})
        << c.what << ": " << line;
    p.setLanguage(AppLanguage::system);
  }
}

// Outside Dudadu Zivode the stage shows the camera whatever the visualization: the picker stays
// (the choice is kept for Dudadu Zivode) and says so, and the note follows a change of mode.
TEST(AdvancedPanePresenter, TheVisualizationSaysWhyItChangesNothingInFaceLink) {
  UpdaterFixture u;
  AdvancedPanePresenter presenter(u.f.preferences, *u.controller);
  int changes = 0;
  presenter.signalReadoutsChanged.connect([&changes] { ++changes; });
  struct Case {
    const char* mode;
    bool note;
  };
  for (const Case& c : {Case{"faceLink", true}, Case{"avatarStudio", false}, Case{"", true}, Case{"avatarStudio", false}}) {
    const int before = changes;
    u.f.preferences.useModeRaw = std::string(c.mode);
    EXPECT_EQ(presenter.visualizationNote(), c.note ? L10n::t("settings.advanced.viz_mode_face_link") : "") << c.mode;
    EXPECT_GT(changes, before) << "the pane is told to show the note anew: " << c.mode;
  }
}
