#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "platform/dispatch/MainThread.h"
#include "platform/files/AppPaths.h"
#include "settings/L10n.h"
#include "shell/CameraStageView.h"
#include "shell/VRMLicenseConsentView.h"
#include "stage/AvatarAssetSelection.h"
#include "support/TempDir.h"
#include "tracking/camera/FakeCaptureBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

VRMModelMeta linkedMeta() {
  VRMModelMeta meta;
  meta.name = "Rose";
  meta.licenseUrl = "javascript:alert(1)";
  meta.otherPermissionUrl = "https://example.com/permission";
  meta.otherLicenseUrl = "file:///etc/passwd";
  return meta;
}

// Runs the main loop until `done`; the guard ends the wait for a page that never answers, so a broken
// engine shows as a failed check instead of a hung test.
bool runUntil(const std::function<bool()>& done) {
  bool gaveUp = false;
  const guint guard = g_timeout_add_seconds(
      90, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &gaveUp);
  platform::MainThread::runUntil([&] { return done() || gaveUp; });
  if (!gaveUp) g_source_remove(guard);
  return done();
}

struct StageWindowFixture : ::testing::Test {
  TempDir dir;
  platform::DefaultsDomain domain{"p", dir.path()};
  CameraStageView::Folders folders{dir / "user", files::resourcesDirectory() / "WebVRM"};
  AppPreferences preferences{domain, std::make_shared<AvatarAssetSelection>(domain, folders.userDirectory,
                                                                            folders.webVRMFolder)};
  std::shared_ptr<CameraCapture> camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());

  void SetUp() override { gtkTestApplication(); }
};

}  // namespace

TEST(VRMLicenseConsentViewTest, AcceptIsDisabledUntilTickedAndOnlyWebLinksOpen) {
  gtkTestApplication();
  int accepts = 0;
  int declines = 0;
  std::vector<std::string> opened;
  VRMLicenseConsentView sheet({"p", "user/current.vrm", "", linkedMeta()}, [&] { ++accepts; }, [&] { ++declines; },
                              [&](const std::string& url) { opened.push_back(url); });
  EXPECT_FALSE(sheet.acceptButton().get_sensitive());
  EXPECT_FALSE(sheet.handleKeyval(GDK_KEY_Return));
  EXPECT_EQ(accepts, 0);
  sheet.checkbox().set_active(true);
  EXPECT_TRUE(sheet.acceptButton().get_sensitive());
  sheet.checkbox().set_active(false);
  EXPECT_FALSE(sheet.acceptButton().get_sensitive());
  EXPECT_TRUE(sheet.handleKeyval(GDK_KEY_Escape));
  EXPECT_EQ(declines, 1);
  sheet.checkbox().set_active(true);
  EXPECT_TRUE(sheet.handleKeyval(GDK_KEY_KP_Enter));
  EXPECT_EQ(accepts, 1);

  // Only the https address became a button; the others are shown as text and never handed on.
  ASSERT_EQ(sheet.linkButtons().size(), 1u);
  click(*sheet.linkButtons()[0]);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/permission"}));
}

TEST_F(StageWindowFixture, TheToolbarRowExistsOnlyInTheAvatarModesAndFollowsTheSettings) {
  CameraStageView cameraOnly(preferences, *camera, StageMode::cameraOnly, nullptr, folders);
  EXPECT_EQ(cameraOnly.toolbar(), nullptr);

  preferences.pipCameraPreviewCollapsed = true;
  CameraStageView pip(preferences, *camera, StageMode::pip, nullptr, folders);
  ASSERT_NE(pip.toolbar(), nullptr);
  ASSERT_FALSE(pip.toolbar()->shown().empty());
  EXPECT_EQ(pip.toolbar()->shown().front().textKey, "vrm.pip.expand_camera");
  EXPECT_EQ(pip.toolbar()->button(StageToolbarAction::openVRoidHub), nullptr);  // nothing can open the picker yet

  click(*pip.toolbar()->button(StageToolbarAction::togglePipCamera));
  bool hubOpened = false;
  pip.setOpenVRoidHub([&] { hubOpened = true; });
  drainMainContext();
  EXPECT_EQ(pip.toolbar()->shown().front().textKey, "vrm.pip.collapse_camera");
  ASSERT_NE(pip.toolbar()->button(StageToolbarAction::openVRoidHub), nullptr);
  click(*pip.toolbar()->button(StageToolbarAction::openVRoidHub));
  EXPECT_TRUE(hubOpened);
}

TEST_F(StageWindowFixture, TheConsentSheetIsShownForItsPromptAndClosedByItsAnswer) {
  Gtk::Window window;
  auto* stage = Gtk::make_managed<CameraStageView>(preferences, *camera, StageMode::vrmOnly, nullptr, folders);
  window.set_child(*stage);
  window.present();
  std::vector<bool> answers;
  stage->presenter().onLicenseConsentNeeded({"one", "user/current.vrm", "", {}}, [&](bool a) { answers.push_back(a); });
  drainMainContext();
  ASSERT_NE(stage->consentSheet(), nullptr);
  EXPECT_EQ(stage->consentSheet()->promptId(), "one");
  EXPECT_TRUE(stage->consentSheet()->get_modal());
  EXPECT_EQ(stage->consentSheet()->get_transient_for(), &window);

  stage->presenter().onLicenseConsentNeeded({"two", "user/current.vrm", "", {}}, [&](bool a) { answers.push_back(a); });
  drainMainContext();
  ASSERT_NE(stage->consentSheet(), nullptr);
  EXPECT_EQ(stage->consentSheet()->promptId(), "two");
  click(stage->consentSheet()->declineButton());
  drainMainContext();
  EXPECT_EQ(stage->consentSheet(), nullptr);
  EXPECT_EQ(answers, (std::vector<bool>{false}));
}

TEST_F(StageWindowFixture, AnInstallFailureRaisesAnAlert) {
  Gtk::Window window;
  auto* stage = Gtk::make_managed<CameraStageView>(preferences, *camera, StageMode::vrmOnly, nullptr, folders);
  window.set_child(*stage);
  window.present();
  stage->presenter().installDroppedOrPickedVRM(dir / "nowhere.vrm");
  drainMainContext();
  ASSERT_NE(stage->alert(), nullptr);
  EXPECT_TRUE(stage->alert()->get_visible());
  stage->presenter().dismissNotice();
  drainMainContext();
  EXPECT_EQ(stage->alert(), nullptr);
}

// Pictures of the three modes with the sample avatar, for a person to look at: their paths are
// written to the test log.
TEST_F(StageWindowFixture, ScreenshotsOfTheThreeModesWithTheSampleAvatar) {
  if (!std::filesystem::exists(folders.webVRMFolder / "models" / "sample.vrm")) GTEST_SKIP() << "no renderer bundle";
  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = camera;
  AppModels models(FaceTrackerModel::create(std::move(dependencies)));
  preferences.useModeRaw = std::string("avatarStudio");
  const std::filesystem::path out = std::filesystem::current_path() / "stage-screenshots";
  std::filesystem::create_directories(out);
  const std::pair<StageMode, const char*> modes[] = {
      {StageMode::cameraOnly, "camera-only"}, {StageMode::vrmOnly, "vrm-only"}, {StageMode::pip, "pip"}};
  for (const auto& [mode, name] : modes) {
    SCOPED_TRACE(name);
    models.vrmExpressions.hasLoadedModel.set(false);
    Gtk::Window window;
    window.set_default_size(960, 600);
    window.set_decorated(false);
    auto* stage = Gtk::make_managed<CameraStageView>(preferences, *camera, mode, &models, folders);
    window.set_child(*stage);
    window.present();
    if (mode != StageMode::cameraOnly) {
      EXPECT_TRUE(runUntil([&] { return models.vrmExpressions.hasLoadedModel.get(); })) << "the sample never loaded";
      // A few frames for the page to draw the loaded model.
      int frames = 0;
      const guint tick = g_timeout_add(50, [](gpointer n) -> gboolean { ++*static_cast<int*>(n); return G_SOURCE_CONTINUE; }, &frames);
      platform::MainThread::runUntil([&] { return frames >= 20; });
      g_source_remove(tick);
    }
    drainMainContext();
    // On a loaded machine the window may not have drawn yet: it has no picture to take until then.
    RenderedImage image;
    EXPECT_TRUE(runUntil([&] {
      if (!image.texture) renderWidget(window, image);
      return image.texture != nullptr;
    })) << "the window never drew";
    const auto file = out / (std::string(name) + ".png");
    EXPECT_TRUE(image.savePNG(file.string()));
    std::cout << "stage screenshot " << name << ": " << file.string() << std::endl;
    window.set_child(*Gtk::make_managed<Gtk::Label>(""));
    drainMainContext();
  }
}

TEST(VRMLicenseConsentViewTest, ScreenshotOfASheetWithEveryKindOfRow) {
  gtkTestApplication();
  VRMModelMeta meta = linkedMeta();
  meta.authors = {"Tessa", "Forge"};
  meta.version = "1.2";
  meta.copyrightInformation = "(c) 2026 Tessa";
  meta.avatarPermission = "onlySeparatelyLicensedPerson";
  meta.commercialUsage = "personalNonProfit";
  meta.allowExcessivelyViolentUsage = false;
  meta.allowExcessivelySexualUsage = false;
  meta.allowPoliticalOrReligiousUsage = false;
  meta.allowAntisocialOrHateUsage = false;
  meta.creditNotation = "required";
  meta.allowRedistribution = false;
  meta.modification = "allowModificationRedistribution";
  meta.thirdPartyLicenses = "Font: SIL Open Font License";
  VRMLicenseConsentView sheet({"p", "user/current.vrm", "", meta}, [] {}, [] {}, [](const std::string&) {});
  sheet.set_decorated(false);
  sheet.present();
  for (int i = 0; i < 200 && sheet.get_width() == 0; ++i) g_main_context_iteration(nullptr, TRUE);
  drainMainContext();
  RenderedImage image;
  renderWidget(sheet, image);
  EXPECT_GE(image.width, 420);
  const auto file = std::filesystem::current_path() / "stage-screenshots" / "consent-sheet.png";
  std::filesystem::create_directories(file.parent_path());
  EXPECT_TRUE(image.savePNG(file.string()));
  std::cout << "consent sheet screenshot: " << file.string() << std::endl;
}
