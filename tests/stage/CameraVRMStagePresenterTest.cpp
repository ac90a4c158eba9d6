#include "stage/CameraVRMStagePresenter.h"

#include "settings/L10n.h"
#include "stage/AvatarAssetSelection.h"
#include "platform/time/FakeClock.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kanvel;
using kanvel::testing::TempDir;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

struct StageFixture : ::testing::Test {
  TempDir dir;
  platform::DefaultsDomain domain{"p", dir.path()};
  std::filesystem::path user = dir / "user";
  std::filesystem::path webVRM = dir / "WebVRM";
  AppPreferences preferences{domain, std::make_shared<AvatarAssetSelection>(domain, user, webVRM)};
  VRMAssetStore models{domain, user, webVRM};
  BackgroundAssetStore backgrounds{domain, user};
  AvatarFileIntake intake{AvatarFileIntake::inlineRunner()};
  int picks = 0;
  std::vector<std::filesystem::path> revealed;
  std::optional<FolderNotShown> revealFailure;  // what the file manager answers

  std::unique_ptr<CameraVRMStagePresenter> stage(StageMode mode, bool withVRoidHub = false) {
    CameraVRMStagePresenter::Hooks hooks;
    hooks.pickModelFile = [this] { ++picks; };
    if (withVRoidHub) hooks.openVRoidHub = [] {};
    hooks.revealFolder = [this](const std::filesystem::path& folder) {
      revealed.push_back(folder);
      return revealFailure;
    };
    return std::make_unique<CameraVRMStagePresenter>(preferences, models, backgrounds, intake, mode, hooks);
  }
  std::filesystem::path source(const std::string& name, const std::string& contents = fixture::model()) {
    const auto file = dir / "sources" / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }
  static StageDroppedItem item(const std::filesystem::path& file) { return {file, file.filename().string()}; }
  static std::vector<std::string> actions(const CameraVRMStagePresenter& presenter) {
    std::vector<std::string> keys;
    for (const auto& button : presenter.toolbarButtons()) keys.push_back(button.textKey);
    return keys;
  }
};

}  // namespace

TEST(CameraVRMStagePresenterPip, ThePictureIsThreeTenthsOfTheStageWidthBetween180And300At4To3) {
  struct Case {
    double stageWidth;
    Size2i expected;
  };
  const Case cases[] = {{400, {180, 135}}, {600, {180, 135}}, {800, {240, 180}}, {1000, {300, 225}}, {1400, {300, 225}}};
  for (const Case& c : cases) EXPECT_EQ(CameraVRMStagePresenter::pipSize(c.stageWidth), c.expected) << c.stageWidth;
}

// Where the area has room the inset keeps its size at the corner; a short or narrow area shrinks it at
// 4:3 so that it stays under the top controls' band and within half the area's width, down to the
// smallest inset, whose room the area's minimum keeps.
TEST(CameraVRMStagePresenterPip, TheInsetGivesWayToTheTopControlsAndTheAvatar) {
  using P = CameraVRMStagePresenter;
  struct Case {
    const char* name;
    double stageWidth;
    int areaWidth, areaHeight, topBand;
    Rect2i expected;
  };
  const Case cases[] = {
      {"the default window", 624, 624, 420, 48, {624 - 14 - 187, 420 - 14 - 140, 187, 140}},
      {"a wide, tall stage", 1200, 1200, 800, 48, {1200 - 14 - 300, 800 - 14 - 225, 300, 225}},
      {"short: under the band", 280, 400, 150, 48, {400 - 14 - 117, 150 - 14 - 88, 117, 88}},
      {"narrow: half the width", 280, 280, 400, 48, {280 - 14 - 140, 400 - 14 - 105, 140, 105}},
      {"no room: the smallest inset", 280, 280, 100, 48, {280 - 14 - 80, 100 - 14 - 60, 80, 60}},
  };
  for (const Case& c : cases) {
    const Rect2i frame = P::pipFrame(c.stageWidth, c.areaWidth, c.areaHeight, c.topBand);
    EXPECT_EQ(frame, c.expected) << c.name;
    if (c.areaHeight >= P::pipAreaMinimumHeight(c.topBand)) {
      EXPECT_GE(frame.y, c.topBand) << c.name << ": the inset reaches into the top controls";
    }
  }
  EXPECT_EQ(P::pipAreaMinimumHeight(48), 48 + P::kPipMinimumHeight + P::kPipMargin);
}

TEST_F(StageFixture, TheToolbarFollowsTheModeAndTheSettings) {
  EXPECT_TRUE(stage(StageMode::cameraOnly)->toolbarButtons().empty());
  auto vrmOnly = stage(StageMode::vrmOnly);
  EXPECT_EQ(actions(*vrmOnly), (std::vector<std::string>{"vrm.mirror.on", "settings.tracking.front_reset", "vrm.pick"}));

  auto pip = stage(StageMode::pip, /*withVRoidHub=*/true);
  preferences.pipCameraPreviewCollapsed = true;
  auto first = pip->toolbarButtons().front();
  EXPECT_EQ(first, (StageToolbarButton{StageToolbarAction::togglePipCamera, "vrm.pip.expand_camera", "camera.fill",
                                       "vrm.pip.expand_camera_help"}));
  pip->press(first.action);
  EXPECT_FALSE(preferences.pipCameraPreviewCollapsed.get());
  EXPECT_EQ(pip->toolbarButtons().front(),
            (StageToolbarButton{StageToolbarAction::togglePipCamera, "vrm.pip.collapse_camera",
                                "rectangle.bottomhalf.inset.filled", "vrm.pip.collapse_camera_help"}));

  pip->press(StageToolbarAction::toggleMirror);
  preferences.showDiagnostics = true;
  ASSERT_TRUE(pip->acceptStageFileDrop({item(source("a.vrm"))}));
  EXPECT_EQ(actions(*pip), (std::vector<std::string>{"vrm.pip.collapse_camera", "vrm.mirror.off",
                                                     "settings.tracking.front_reset", "vrm.pick", "vroidhub.open",
                                                     "vrm.use_sample", "debug.dump.export"}));
}

TEST_F(StageFixture, ToolbarButtonsRaiseTheirCountersAndHooks) {
  auto presenter = stage(StageMode::vrmOnly);
  preferences.lastDebugDumpError = std::string("disk full");
  presenter->press(StageToolbarAction::debugDump);
  EXPECT_EQ(preferences.lastDebugDumpError.get(), "");
  preferences.lastDebugDumpError = std::string("again");
  presenter->press(StageToolbarAction::debugDump);
  EXPECT_EQ(preferences.debugDumpTick.get(), 2);
  EXPECT_EQ(preferences.lastDebugDumpError.get(), "");
  presenter->press(StageToolbarAction::frontReset);
  EXPECT_EQ(preferences.upperBodyFrontResetTick.get(), 1);
  presenter->press(StageToolbarAction::pickModel);
  EXPECT_EQ(picks, 1);
  presenter->press(StageToolbarAction::useSample);
  EXPECT_TRUE(presenter->showsUseSampleConfirm());
}

TEST_F(StageFixture, ADroppedVRMInstallsAndReloadsTheAvatarWhateverTheCaseOfItsName) {
  auto presenter = stage(StageMode::vrmOnly);
  const int64_t epoch = preferences.vrmModelEpoch.get();
  EXPECT_TRUE(presenter->acceptStageFileDrop({item(source("Avatar.VRM"))}));
  EXPECT_TRUE(models.hasUserModel());
  EXPECT_TRUE(preferences.vrmHasUserModel.get());
  EXPECT_EQ(preferences.vrmDisplayName.get(), "Avatar.VRM");
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + 1);
  EXPECT_FALSE(presenter->notice().has_value());
}

TEST_F(StageFixture, AGIFIsRefusedWithAMessageAndNothingIsLoaded) {
  auto presenter = stage(StageMode::pip);
  const int64_t epoch = preferences.vrmModelEpoch.get();
  EXPECT_FALSE(presenter->acceptStageFileDrop({item(source("party.gif"))}));
  EXPECT_FALSE(presenter->pendingBackground().has_value());
  EXPECT_FALSE(presenter->showsBackgroundConfirm());
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch);
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(*presenter->notice(), (StageNotice{L10n::t("vrm.drop.refused", "party.gif"), L10n::t("vrm.drop.hint")}));
  presenter->dismissNotice();
  EXPECT_FALSE(presenter->notice().has_value());
}

TEST_F(StageFixture, OneDropTakesOnlyTheFirstItemThatCarriesAFile) {
  auto presenter = stage(StageMode::vrmOnly);
  const auto jpeg = source("Sky.JPEG");
  EXPECT_TRUE(presenter->acceptStageFileDrop({{std::nullopt, "remote.vrm"}, item(jpeg), item(source("b.vrm"))}));
  EXPECT_EQ(presenter->pendingBackground(), jpeg);
  EXPECT_TRUE(presenter->showsBackgroundConfirm());
  EXPECT_FALSE(models.hasUserModel());
  EXPECT_FALSE(presenter->acceptStageFileDrop({}));
  EXPECT_FALSE(presenter->acceptStageFileDrop({{std::nullopt, "a.vrm"}}));
}

TEST_F(StageFixture, ADropWithoutANameIsTakenAndANonMediaFileIsThenIgnored) {
  auto presenter = stage(StageMode::vrmOnly);
  EXPECT_TRUE(presenter->acceptStageFileDrop({{source("notes.txt"), ""}}));
  EXPECT_FALSE(presenter->showsBackgroundConfirm());
  EXPECT_FALSE(presenter->notice().has_value());
  EXPECT_FALSE(models.hasUserModel());
}

TEST_F(StageFixture, TheCameraStageNeitherHighlightsNorTakesDrops) {
  auto presenter = stage(StageMode::cameraOnly);
  presenter->setDropTargeted(true);
  EXPECT_FALSE(presenter->dropHighlighted());
  EXPECT_FALSE(presenter->acceptStageFileDrop({item(source("a.vrm"))}));
  EXPECT_FALSE(models.hasUserModel());
  auto avatar = stage(StageMode::pip);
  avatar->setDropTargeted(true);
  EXPECT_TRUE(avatar->dropHighlighted());
}

TEST_F(StageFixture, AnInstallFailureIsShownAndTheAvatarStays) {
  auto presenter = stage(StageMode::vrmOnly);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("first.vrm"))}));
  const int64_t epoch = preferences.vrmModelEpoch.get();
  presenter->installDroppedOrPickedVRM(dir / "sources" / "vanished.vrm");
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(*presenter->notice(), (StageNotice{L10n::t("vrm.check.refused_title", "vanished.vrm"),
                                               describe({VRMModelProblem::unreadable}) + "\n\n" +
                                                   L10n::t("vrm.check.current_stays")}));
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch);
  EXPECT_EQ(models.displayName(), "first.vrm");

  presenter->dismissNotice();
  presenter->installDroppedOrPickedVRM(source("model.glb"));
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(presenter->notice()->message, errorDescription(VRMAssetStoreError::notAVRMfile));
}

TEST_F(StageFixture, AConfirmedBackgroundInstallsACancelledOneChangesNothing) {
  auto presenter = stage(StageMode::vrmOnly);
  presenter->backgroundImageDropped(source("sky.png", fixture::png(1280, 720)));
  presenter->answerBackgroundConfirm(false);
  EXPECT_FALSE(presenter->pendingBackground().has_value());
  EXPECT_FALSE(backgrounds.hasUserImage());
  EXPECT_EQ(preferences.avatarBackgroundModeRaw.get(), "default");

  presenter->backgroundImageDropped(source("sky.png", fixture::png(1280, 720)));
  presenter->answerBackgroundConfirm(true);
  EXPECT_TRUE(preferences.avatarBackgroundHasImage.get());
  EXPECT_EQ(preferences.avatarBackgroundDisplayName.get(), "sky.png");
  EXPECT_EQ(preferences.avatarBackgroundModeRaw.get(), "image");
  EXPECT_FALSE(presenter->pendingBackground().has_value());
  EXPECT_FALSE(presenter->showsBackgroundConfirm());
}

TEST_F(StageFixture, ARejectedBackgroundShowsTheInstallersTextUntilClosed) {
  auto presenter = stage(StageMode::vrmOnly);
  presenter->backgroundImageDropped(dir / "sources" / "gone.png");
  presenter->answerBackgroundConfirm(true);
  ASSERT_TRUE(presenter->backgroundInstallError().has_value());
  EXPECT_EQ(*presenter->backgroundInstallError(), errorDescription(BackgroundAssetStoreError::unreadable));
  EXPECT_FALSE(presenter->pendingBackground().has_value());
  EXPECT_EQ(preferences.avatarBackgroundModeRaw.get(), "default");
  presenter->dismissBackgroundError();
  EXPECT_FALSE(presenter->backgroundInstallError().has_value());
}

TEST_F(StageFixture, ConsentAnswersOnceAfterClearingAndAReplacedQuestionIsNeverAnswered) {
  auto presenter = stage(StageMode::vrmOnly);
  std::vector<std::pair<std::string, bool>> answers;
  auto decider = [&](const char* name) {
    return [&answers, presenter = presenter.get(), name](bool accepted) {
      EXPECT_FALSE(presenter->licensePrompt().has_value());  // cleared before the answer goes out
      answers.emplace_back(name, accepted);
    };
  };
  const VRMLicensePrompt first{"1", "user/current.vrm", "", {}};
  const VRMLicensePrompt second{"2", "user/current.vrm", "", {}};
  presenter->onLicenseConsentNeeded(first, decider("first"));
  presenter->onLicenseConsentNeeded(second, decider("second"));
  EXPECT_EQ(presenter->licensePrompt(), second);
  presenter->answerConsent("1", true);  // the sheet of the replaced question
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(presenter->licensePrompt(), second);
  presenter->answerConsent("2", true);
  presenter->answerConsent("2", false);
  EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"second", true}}));

  presenter->onLicenseConsentNeeded({"3", "user/current.vrm", "", {}}, decider("third"));
  presenter->answerConsent("3", false);
  EXPECT_EQ(answers.back(), (std::pair<std::string, bool>{"third", false}));
}

TEST_F(StageFixture, DecliningTheUserModelFallsBackToTheSampleAndKeepsTheInstalledCopy) {
  auto presenter = stage(StageMode::vrmOnly);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("mine.vrm", fixture::model("mine")))}));
  const int64_t epoch = preferences.vrmModelEpoch.get();
  presenter->handleVRMLicenseDeclined("user/current.vrm");
  EXPECT_FALSE(models.hasUserModel());
  EXPECT_EQ(models.activeRelativePath(), VRMAssetStore::kSamplePagePath);
  EXPECT_FALSE(preferences.vrmHasUserModel.get());
  EXPECT_EQ(preferences.vrmDisplayName.get(), "sample.vrm");
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + 1);
  std::ifstream kept(models.userModelFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), fixture::model("mine"));
}

TEST_F(StageFixture, DecliningABuiltInModelReloadsOnlyWhenAnotherModelWasLastAccepted) {
  auto presenter = stage(StageMode::vrmOnly);
  struct Case {
    const char* lastAccepted;
    bool reloads;
  };
  const Case cases[] = {{"models/sample.vrm", false}, {"", false}, {"user/current.vrm", true}};
  for (const Case& c : cases) {
    preferences.lastAcceptedVRMRelativePath = std::string(c.lastAccepted);
    const int64_t epoch = preferences.vrmModelEpoch.get();
    presenter->handleVRMLicenseDeclined("models/sample.vrm");
    EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + (c.reloads ? 1 : 0)) << c.lastAccepted;
  }
}

TEST_F(StageFixture, UseSampleRemovesTheUserModelOnlyWhenConfirmed) {
  auto presenter = stage(StageMode::vrmOnly);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("mine.vrm"))}));
  presenter->press(StageToolbarAction::useSample);
  presenter->answerUseSampleConfirm(false);
  EXPECT_FALSE(presenter->showsUseSampleConfirm());
  EXPECT_TRUE(models.hasUserModel());
  presenter->press(StageToolbarAction::useSample);
  presenter->answerUseSampleConfirm(true);
  EXPECT_FALSE(models.hasUserModel());
  EXPECT_FALSE(std::filesystem::exists(models.userModelFile()));
  EXPECT_FALSE(preferences.vrmHasUserModel.get());
}

TEST_F(StageFixture, AFinishedDumpStoresItsFolderAndRevealsItAFailedOneKeepsThePath) {
  auto presenter = stage(StageMode::vrmOnly);
  presenter->press(StageToolbarAction::debugDump);
  preferences.lastDebugDumpError = std::string("old");
  presenter->onDebugDumpFinished(Result<std::filesystem::path, std::string>::success(dir / "dump"));
  EXPECT_EQ(preferences.lastDebugDumpPath.get(), (dir / "dump").string());
  EXPECT_EQ(preferences.lastDebugDumpError.get(), "");
  EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{dir / "dump"}));
  presenter->press(StageToolbarAction::debugDump);
  presenter->onDebugDumpFinished(Result<std::filesystem::path, std::string>::failure("no space"));
  EXPECT_EQ(preferences.lastDebugDumpPath.get(), (dir / "dump").string());
  EXPECT_EQ(preferences.lastDebugDumpError.get(), "no space");
  EXPECT_EQ(revealed.size(), 1u);
  ASSERT_TRUE(presenter->notice().has_value()) << "a failed dump asked for on the stage is told there";
  EXPECT_EQ(presenter->notice()->message, "no space");
}

// No file manager, or one whose program is gone: the dump is written, and the stage says once where
// it is and why the folder did not open; the next dump that opens clears it.
TEST_F(StageFixture, ADumpWhoseFolderCannotBeShownSaysSoOnceInTheStage) {
  auto presenter = stage(StageMode::vrmOnly);
  revealFailure = FolderNotShown{false, "Failed to execute child process “nautilus” (No such file or directory)"};
  int changes = 0;
  presenter->press(StageToolbarAction::debugDump);
  presenter->signalChanged.connect([&] { ++changes; });
  presenter->onDebugDumpFinished(Result<std::filesystem::path, std::string>::success(dir / "dump"));
  EXPECT_EQ(preferences.lastDebugDumpPath.get(), (dir / "dump").string());
  const std::string said = L10n::t("debug.dump.reveal_failed", (dir / "dump").string(), revealFailure->systemWords);
  EXPECT_EQ(preferences.lastDebugDumpRevealError.get(), said);
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(presenter->notice()->title, L10n::t("debug.dump.reveal_failed_title"));
  EXPECT_EQ(presenter->notice()->message, said);
  EXPECT_EQ(changes, 1);
  presenter->dismissNotice();

  revealFailure.reset();
  presenter->press(StageToolbarAction::debugDump);
  presenter->onDebugDumpFinished(Result<std::filesystem::path, std::string>::success(dir / "dump-2"));
  EXPECT_FALSE(presenter->notice().has_value());
  EXPECT_EQ(preferences.lastDebugDumpRevealError.get(), "");
}

// The settings window's button raises the same counter: whichever button asked last is where the
// outcome is told, so a dump asked for there gets no second telling in the stage's alert.
TEST_F(StageFixture, OnlyADumpThisStageAskedForLastIsToldInItsAlert) {
  struct Case {
    const char* what;
    bool stageLast;
  };
  const Case cases[] = {{"the settings asked after the stage", false}, {"the stage asked after the settings", true}};
  revealFailure = FolderNotShown{true, "No application is registered as handling this file"};
  for (const Case& c : cases) {
    auto presenter = stage(StageMode::vrmOnly);
    if (c.stageLast) {
      preferences.debugDumpTick.increment();
      presenter->press(StageToolbarAction::debugDump);
    } else {
      presenter->press(StageToolbarAction::debugDump);
      preferences.debugDumpTick.increment();
    }
    presenter->onDebugDumpFinished(Result<std::filesystem::path, std::string>::failure("no space"));
    EXPECT_EQ(presenter->notice().has_value(), c.stageLast) << c.what;
    presenter->dismissNotice();
    presenter->onDebugDumpFinished(Result<std::filesystem::path, std::string>::success(dir / "dump"));
    EXPECT_EQ(presenter->notice().has_value(), c.stageLast) << c.what;
    EXPECT_EQ(preferences.lastDebugDumpRevealError.get(),
              L10n::t("debug.dump.no_file_manager", (dir / "dump").string(), revealFailure->systemWords))
        << c.what << ": the settings' line says it either way";
  }
}

TEST_F(StageFixture, ARefusedModelIsNamedInTheAlertWithTheReasonAndTheAvatarStays) {
  auto presenter = stage(StageMode::vrmOnly);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("good.vrm"))}));
  const int64_t epoch = preferences.vrmModelEpoch.get();
  EXPECT_TRUE(presenter->acceptStageFileDrop({item(source("holiday.vrm", fixture::pngHeader(800, 600) + "pixels"))}));
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(presenter->notice()->title, L10n::t("vrm.check.refused_title", "holiday.vrm"));
  EXPECT_EQ(presenter->notice()->message,
            L10n::t("vrm.check.not_glb") + "\n\n" + L10n::t("vrm.check.current_stays"));
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch);
  EXPECT_EQ(preferences.vrmDisplayName.get(), "good.vrm");

  // A model whose geometry the page could not hold is refused with what it has too much of.
  presenter->dismissNotice();
  EXPECT_TRUE(presenter->acceptStageFileDrop({item(source("crowd.vrm", fixture::emptyNodes()))}));
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(presenter->notice()->title, L10n::t("vrm.check.refused_title", "crowd.vrm"));
  EXPECT_EQ(presenter->notice()->message,
            L10n::t("vrm.check.too_many_nodes", "600,001", "20,000") + "\n\n" + L10n::t("vrm.check.current_stays"));
  EXPECT_EQ(preferences.vrmDisplayName.get(), "good.vrm");
}

TEST_F(StageFixture, AnInstallWhoseSettingsCannotBeSavedIsShownAndChangesNothing) {
  auto presenter = stage(StageMode::vrmOnly);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("old.vrm", fixture::model("old")))}));
  const int64_t epoch = preferences.vrmModelEpoch.get();
  std::filesystem::remove(domain.filePath());
  std::filesystem::create_directories(domain.filePath() / "in-the-way");
  presenter->installDroppedOrPickedVRM(source("new.vrm", fixture::model("new")));
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(presenter->notice()->title, L10n::t("vrm.install.failed_title"));
  EXPECT_NE(presenter->notice()->message.find(domain.filePath().string()), std::string::npos) << presenter->notice()->message;
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch);
  EXPECT_EQ(preferences.vrmDisplayName.get(), "old.vrm");
  std::ifstream kept(models.userModelFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), fixture::model("old"));
}

TEST_F(StageFixture, AModelThePageCannotLoadFallsBackToThePreviousAvatarThenToTheSample) {
  auto presenter = stage(StageMode::vrmOnly);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("Alpha.vrm", fixture::model("Alpha")))}));
  presenter->handleVRMShown("user/current.vrm");
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("Broken.vrm", fixture::model("Broken")))}));
  int64_t epoch = preferences.vrmModelEpoch.get();

  presenter->handleVRMLoadFailed("user/current.vrm", "Cannot read bufferView 9");
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(*presenter->notice(),
            (StageNotice{L10n::t("vrm.load.failed_title", "Broken.vrm"),
                         L10n::t("vrm.load.page_error", "Cannot read bufferView 9") + "\n\n" +
                             L10n::t("vrm.load.previous_shown", "Alpha.vrm")}));
  EXPECT_EQ(preferences.vrmDisplayName.get(), "Alpha.vrm");
  EXPECT_TRUE(preferences.vrmHasUserModel.get());
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + 1) << "the page loads the previous avatar again";
  std::ifstream restored(models.userModelFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), fixture::model("Alpha"));

  // Now nothing older is kept: the next failure (a file the check refuses, here) shows the sample.
  presenter->dismissNotice();
  std::ofstream(models.userModelFile(), std::ios::binary | std::ios::trunc) << fixture::deeplyNested(100000);
  epoch = preferences.vrmModelEpoch.get();
  presenter->handleVRMLoadFailed("user/current.vrm", "Load failed");
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(*presenter->notice(),
            (StageNotice{L10n::t("vrm.load.failed_title", "Alpha.vrm"),
                         L10n::t("vrm.check.json_too_deep") + "\n\n" + L10n::t("vrm.load.sample_shown")}));
  EXPECT_FALSE(preferences.vrmHasUserModel.get());
  EXPECT_EQ(preferences.vrmDisplayName.get(), "sample.vrm");
  EXPECT_EQ(models.activeRelativePath(), VRMAssetStore::kSamplePagePath);
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + 1);

  // The sample itself failing has nothing to fall back to: it is only reported.
  presenter->dismissNotice();
  epoch = preferences.vrmModelEpoch.get();
  presenter->handleVRMLoadFailed("models/sample.vrm", "WebGL is unavailable");
  ASSERT_TRUE(presenter->notice().has_value());
  EXPECT_EQ(presenter->notice()->title, L10n::t("vrm.load.failed_title", "sample.vrm"));
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch);
}

// The model file removed while the application runs: the stage showed the sample but the badge kept
// the removed file's name and nothing was logged.
TEST_F(StageFixture, AUserModelWhoseFileIsRemovedIsForgottenWithinASecond) {
  time::FakeClock clock;
  auto presenter = stage(StageMode::vrmOnly);
  presenter->watchUserModelFile(clock);
  ASSERT_TRUE(presenter->acceptStageFileDrop({item(source("Mine.vrm"))}));
  clock.advance(time::Seconds(3.0));
  EXPECT_EQ(preferences.vrmDisplayName.get(), "Mine.vrm") << "a model that is there stays";
  const int64_t epoch = preferences.vrmModelEpoch.get();

  std::filesystem::remove(models.userModelFile());
  clock.advance(time::Seconds(1.0));
  EXPECT_FALSE(preferences.vrmHasUserModel.get());
  EXPECT_EQ(preferences.vrmDisplayName.get(), "sample.vrm");
  EXPECT_FALSE(domain.contains(VRMAssetStore::kBookmarkKey));
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + 1);
  clock.advance(time::Seconds(5.0));
  EXPECT_EQ(preferences.vrmModelEpoch.get(), epoch + 1) << "noticed once";
}
