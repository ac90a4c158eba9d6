/*
 * Drives the camera stage through real GTK widgets and, where the renderer bundle is present,
 * through the real page that draws avatars. A test acts on the stage's presenter or on its
 * buttons, then runs the GLib main loop until a condition holds, because file checks, page loads
 * and alerts come later than the call that starts them. One fixture holds temporary settings,
 * folders and a fake camera; the other extends it with the models and a window. A finished load is
 * seen through one flag in the models, which does not say which avatar was loaded. Pictures go to
 * a folder under the working directory.
 */
#include "GtkTestApplication.h"
#include "support/TestFiles.h"
#include "WidgetRender.h"
#include "platform/dispatch/MainThread.h"
#include "platform/files/AppPaths.h"
#include "platform/time/GLibClock.h"
#include "settings/L10n.h"
#include "shell/CameraStageView.h"
#include "shell/VRMLicenseConsentView.h"
#include "stage/AvatarAssetSelection.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"
#include "tracking/camera/FakeCaptureBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace kanvel;
using namespace kanvel::testing;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

// Emits the signal itself, so the handlers have run by the time this returns and no pointer event
// or drawn window is needed. The emission does not look at the button's sensitivity; a test that
// cares about that has to ask for it separately.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// One link of each kind: a script, an https page and a local file. A sheet that opens only web
// links must therefore make exactly one button from the three.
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
  // A guard that fired has removed itself by returning G_SOURCE_REMOVE, and GLib complains about
  // removing an id that is gone. One that has not fired must go now: it holds the address of
  // `gaveUp`, which ends with this call.
  if (!gaveUp) g_source_remove(guard);
  // The condition is asked once more instead of returning `!gaveUp`, so one that came true just as
  // the guard fired still counts. `done` must therefore bear being called again after it has held.
  return done();
}

// The order of the members matters: the domain and the folders take their paths from `dir`, and
// the preferences are built from both. Destruction runs the other way, so the temporary directory
// goes last, after everything that was given a path in it.
struct StageWindowFixture : ::testing::Test {
  TempDir dir;
  platform::DefaultsDomain domain{"p", dir.path()};
  // Installed models land in the temporary directory, new for each test, while the page and the
  // bundled sample come from the application's own resources.
  CameraStageView::Folders folders{dir / "user", files::resourcesDirectory() / "WebVRM"};
  AppPreferences preferences{domain, std::make_shared<AvatarAssetSelection>(domain, folders.userDirectory,
                                                                            folders.webVRMFolder)};
  std::shared_ptr<CameraCapture> camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());
  // The page and the stage's file watch run on the real main loop.
  time::Clock& clock = time::GLibClock::shared();

  void SetUp() override { gtkTestApplication(); }
};

// The avatar's frames go nowhere and its capture stays off, as with the application's video route off.
VRMFrameRouting framesToNowhere() {
  // The callbacks get empty bodies instead of being left unset, since calling an empty
  // std::function throws.
  VRMFrameRouting routing;
  routing.ingestRGBA = [](FrameBytes, int64_t, int64_t, bool) {};
  routing.ingestJPEG = [](std::vector<uint8_t>) {};
  routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)>) {};
  routing.unbindCaptureControl = [](const void*) {};
  return routing;
}

// Binary mode keeps the bytes exact, which the comparison with an installed model relies on. A
// file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using kanvel::testing::writeFile;

// The bundled sample with its first primitive naming a material it does not have: every check of the
// file passes (it bounds what the page builds, not what each part looks like), and the page's loader
// throws on it.
std::string unloadableCopyOf(const std::string& sample) {
  // A GLB file opens with a 12-byte header and the 8-byte header of its JSON chunk, so the JSON
  // starts at byte 20 and runs up to the header of the binary chunk. With that header at 1020, the
  // JSON is 1000 bytes long and `binAt` below comes back to 1020.
  const std::size_t jsonLength = fixture::binChunkHeaderOffset(sample) - 20;
  nlohmann::json description = nlohmann::json::parse(sample.substr(20, jsonLength));
  description["meshes"][0]["primitives"][0]["material"] = 9999;
  const std::size_t binAt = 20 + jsonLength;
  uint32_t binLength = 0;
  // The chunk length is little-endian, so the loop starts from its last byte. Bytes 10 02 00 00
  // (hex) give 0, 0, 2 and then 2 * 256 + 16 = 528. The cast to uint8_t matters: a plain char of
  // 0x80 or more may be negative and would spread its sign over the higher bits.
  for (int i = 3; i >= 0; --i) binLength = (binLength << 8) | static_cast<uint8_t>(sample[binAt + static_cast<std::size_t>(i)]);
  // The 8 bytes skipped are the binary chunk's own length and type. The edited JSON need not be as
  // long as the old one, so the container is put together anew around the unchanged binary data
  // instead of being patched in place.
  return fixture::glb(description.dump(), sample.substr(binAt + 8, binLength));
}

// A stage with the real renderer page and the tracker's models, as the application builds it.
struct AvatarStageFixture : StageWindowFixture {
  // Declared before the window so that it is destroyed after it: the stage inside the window holds
  // a plain pointer to these models.
  std::unique_ptr<AppModels> models;
  std::unique_ptr<Gtk::Window> window;
  // Owned by the window as a managed child. It is null until open() and must not be used once
  // TearDown has replaced the window's child.
  CameraStageView* stage = nullptr;
  std::filesystem::path out = std::filesystem::current_path() / "stage-screenshots";

  // A skip here leaves out the test body, but TearDown still runs, with `models` and `window` both
  // null.
  void SetUp() override {
    StageWindowFixture::SetUp();
    if (!std::filesystem::exists(folders.webVRMFolder / "models" / "sample.vrm")) GTEST_SKIP() << "no renderer bundle";
    FaceTrackerModel::Dependencies dependencies;
    dependencies.camera = camera;
    models = std::make_unique<AppModels>(FaceTrackerModel::create(std::move(dependencies), clock),
                                         clock);
    preferences.useModeRaw = std::string("avatarStudio");
    std::filesystem::create_directories(out);
  }
  // Undoes what would reach the next test. The locale override is global, so it is cleared even
  // when a test stopped halfway. Putting a label in the stage's place lets the stage go while the
  // models, preferences and camera it refers to are still alive, and the drain then runs the work
  // it left queued.
  void TearDown() override {
    L10n::setOverrideLocale(std::nullopt);
    if (window) window->set_child(*Gtk::make_managed<Gtk::Label>(""));
    drainMainContext();
  }
  // Kept apart from SetUp so that a test can first put files and settings in place: the stage
  // meets them as it would at the application's start.
  void open() {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(960, 600);
    stage = Gtk::make_managed<CameraStageView>(preferences, *camera, StageMode::vrmOnly,
                                              CameraStageView::Environment{clock, models.get(), framesToNowhere()}, folders);
    window->set_child(*stage);
    window->present();
  }
  // The flag says that some model is loaded, not which one. A test that waits for a second load
  // clears it first, or the wait could be satisfied by the load before.
  bool loaded() { return models->vrmExpressions.hasLoadedModel.get(); }
  // Accepts the usage terms the page asks about next (a model of the user's own).
  bool acceptTerms() {
    if (!runUntil([&] { return stage->presenter().licensePrompt().has_value(); })) return false;
    // The answer carries the id of the prompt that is up at this moment. Reading it is sound only
    // because the wait above has just seen a prompt; on a timeout the function has already
    // returned false.
    stage->presenter().answerConsent(stage->presenter().licensePrompt()->id, true);
    return true;
  }
  // Expects a notice to be up and the main context drained, so that the alert widget exists. The
  // ASSERT leaves only this helper, not the test that called it.
  void saveAlert(const std::string& name) {
    ASSERT_NE(stage->alert(), nullptr);
    RenderedImage image;
    EXPECT_TRUE(runUntil([&] {
      // A widget that has not been drawn gives no texture, so each turn of the loop tries again.
      // Once there is a picture the check stops further drawing, also when runUntil asks its
      // condition the last time.
      if (!image.texture) renderWidget(*stage->alert(), image);
      return image.texture != nullptr;
    })) << "the alert never drew";
    const auto file = out / (name + ".png");
    EXPECT_TRUE(image.savePNG(file.string()));
    std::cout << "alert screenshot " << name << ": " << file.string() << std::endl;
  }
};

}  // namespace

// The page's loader threw on a model the checks had let through, and the stage was left empty with no
// word: now the model it replaced comes back, with an alert naming the one that failed.
TEST_F(AvatarStageFixture, AModelThePageCannotLoadGivesWayToThePreviousAvatarWithAnAlert) {
  const std::string sample = readFile(folders.webVRMFolder / "models" / "sample.vrm");
  // The sample's own bytes under another name: it is sure to load, and the alert can be seen to
  // name Alpha.vrm and not the bundled sample.
  writeFile(dir / "sources" / "Alpha.vrm", sample);
  writeFile(dir / "sources" / "Broken.vrm", unloadableCopyOf(sample));
  open();
  ASSERT_TRUE(runUntil([&] { return loaded(); })) << "the sample never loaded";
  // The sample has just set this flag; cleared, it can only report a load that comes after this
  // point.
  models->vrmExpressions.hasLoadedModel.set(false);
  stage->presenter().installDroppedOrPickedVRM(dir / "sources" / "Alpha.vrm");
  ASSERT_TRUE(acceptTerms()) << "no usage-terms question for Alpha.vrm";
  ASSERT_TRUE(runUntil([&] { return loaded(); })) << "Alpha.vrm never loaded";

  // The second pass relies on the first having put Alpha.vrm back, so both languages start from
  // the same previous avatar.
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    stage->presenter().installDroppedOrPickedVRM(dir / "sources" / "Broken.vrm");
    ASSERT_FALSE(stage->presenter().notice().has_value()) << "the checks let it through: only the page fails on it";
    ASSERT_TRUE(runUntil([&] { return stage->presenter().notice().has_value(); })) << "no alert for the failed model";
    EXPECT_EQ(stage->presenter().notice()->title, L10n::t("vrm.load.failed_title", "Broken.vrm"));
    EXPECT_NE(stage->presenter().notice()->message.find(L10n::t("vrm.load.previous_shown", "Alpha.vrm")), std::string::npos)
        << stage->presenter().notice()->message;
    EXPECT_EQ(preferences.vrmDisplayName.get(), "Alpha.vrm");
    // Alpha.vrm has the sample's bytes, so this shows that the installed file itself was put back,
    // not just the name in the settings.
    EXPECT_EQ(readFile(folders.userDirectory / "current.vrm"), sample);
    drainMainContext();
    saveAlert(std::string("load-failed-") + language);
    // Its terms were accepted before: the previous avatar comes back without asking again.
    EXPECT_TRUE(runUntil([&] { return loaded(); })) << "the previous avatar did not come back";
    EXPECT_FALSE(stage->presenter().licensePrompt().has_value());
    // Dismissed before the next pass, whose wait asks only whether a notice exists and would be
    // met at once by this one.
    stage->presenter().dismissNotice();
    drainMainContext();
  }
}

// A model installed before the checks existed (here nested 100,000 deep) was parsed by the page and
// shown with its usage terms: the page is not given it, and the sample is shown with the reason.
TEST_F(AvatarStageFixture, AnInstalledModelTheCheckRefusesIsNeverGivenToThePage) {
  // The file and its settings are written directly, past the install path and its check. The
  // preferences were built before that, so they are told to read the selection again, and all of
  // it comes before open(), which starts the loading.
  writeFile(folders.userDirectory / "current.vrm", fixture::deeplyNested(100000));
  domain.setBool("preview.vrmHasUserModel", true);
  domain.setString("preview.vrmDisplayName", "Deep.vrm");
  preferences.refreshVRMSelection();
  L10n::setOverrideLocale(std::string("en"));
  open();
  ASSERT_TRUE(runUntil([&] { return stage->presenter().notice().has_value(); })) << "no alert for the refused model";
  // The whole notice is compared: the title names the refused file, and the message gives the
  // reason, a blank line and then what is shown instead.
  EXPECT_EQ(*stage->presenter().notice(),
            (StageNotice{L10n::t("vrm.load.failed_title", "Deep.vrm"),
                         L10n::t("vrm.check.json_too_deep") + "\n\n" + L10n::t("vrm.load.sample_shown")}));
  EXPECT_FALSE(stage->presenter().licensePrompt().has_value()) << "its terms are never asked about";
  EXPECT_TRUE(runUntil([&] { return loaded(); })) << "the sample did not come";
  EXPECT_EQ(preferences.vrmDisplayName.get(), "sample.vrm");
}

// A refused file must leave the chosen avatar as it was, and a drop that mixes an image with a
// model must install the model. Both run on one stage, the second after the alerts of the first
// have been dismissed.
TEST_F(AvatarStageFixture, ARefusedFileIsNamedInAnAlertAndAModelDroppedWithAnImageIsInstalled) {
  const std::string sample = readFile(folders.webVRMFolder / "models" / "sample.vrm");
  // A picture's bytes under a model's extension, so the name alone gives no reason to refuse it.
  writeFile(dir / "sources" / "holiday.vrm", fixture::pngHeader(800, 600) + std::string(3000, 'p'));
  writeFile(dir / "sources" / "Mine.vrm", sample);
  writeFile(dir / "sources" / "sky.png", fixture::png(64, 64));
  open();
  ASSERT_TRUE(runUntil([&] { return loaded(); })) << "the sample never loaded";
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    stage->presenter().installDroppedOrPickedVRM(dir / "sources" / "holiday.vrm");
    // The file is checked off the main thread; the alert follows.
    ASSERT_TRUE(runUntil([&] { return stage->presenter().notice().has_value(); }));
    EXPECT_EQ(stage->presenter().notice()->title, L10n::t("vrm.check.refused_title", "holiday.vrm"));
    drainMainContext();
    saveAlert(std::string("refused-") + language);
    stage->presenter().dismissNotice();
    drainMainContext();
  }
  EXPECT_EQ(preferences.vrmDisplayName.get(), "sample.vrm");

  // Dropped on the avatar itself: the view's rule takes the model, not the image listed first.
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(stage->avatar()->gobj()));
  GtkDropTarget* target = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && target == nullptr; ++i) {
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(controller)) target = GTK_DROP_TARGET(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  ASSERT_NE(target, nullptr);
  // The image goes in first on purpose, so a rule that simply took the first file would be caught.
  // The GdkFileList takes its own references to the files and the GValue takes over that list, so
  // this GSList is freed separately and g_value_unset releases the rest.
  GSList* files = g_slist_append(nullptr, g_file_new_for_path((dir / "sources" / "sky.png").c_str()));
  files = g_slist_append(files, g_file_new_for_path((dir / "sources" / "Mine.vrm").c_str()));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, GDK_TYPE_FILE_LIST);
  g_value_take_boxed(&value, gdk_file_list_new_from_list(files));
  g_slist_free_full(files, g_object_unref);
  gboolean taken = FALSE;
  // Stands in for a real drag: the handlers run during the emission with a point inside the
  // widget, and their answer comes back in `taken`. The install itself finishes later, which is
  // why the stored name is waited for below.
  g_signal_emit_by_name(target, "drop", &value, 20.0, 20.0, &taken);
  g_value_unset(&value);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(stage->presenter().showsBackgroundConfirm()) << "the image listed first did not win";
  // The load flag was not cleared after the sample, so the stored name is what shows that the drop
  // took effect.
  EXPECT_TRUE(runUntil([&] { return preferences.vrmDisplayName.get() == "Mine.vrm"; })) << preferences.vrmDisplayName.get();
}

// The sheet is never presented: keys are handed to its handler directly, and counters record which
// callback ran.
TEST(VRMLicenseConsentViewTest, AcceptIsDisabledUntilTickedAndOnlyWebLinksOpen) {
  gtkTestApplication();
  int accepts = 0;
  int declines = 0;
  std::vector<std::string> opened;
  VRMLicenseConsentView sheet({"p", "user/current.vrm", "", linkedMeta()}, [&] { ++accepts; }, [&] { ++declines; },
                              [&](const std::string& url) { opened.push_back(url); });
  EXPECT_FALSE(sheet.acceptButton().get_sensitive());
  // False means the key was not taken. The tick guards the keyboard as well as the button, so
  // Return cannot get round a disabled Accept.
  EXPECT_FALSE(sheet.handleKeyval(GDK_KEY_Return));
  EXPECT_EQ(accepts, 0);
  sheet.checkbox().set_active(true);
  EXPECT_TRUE(sheet.acceptButton().get_sensitive());
  sheet.checkbox().set_active(false);
  EXPECT_FALSE(sheet.acceptButton().get_sensitive());
  // Escape declines with the box unticked, so refusing needs no tick. The same sheet is then used
  // to accept, which keeps the two counts independent.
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

// Covers three rules of the toolbar: a camera-only stage has none, its first entry follows the
// stored camera preference, and the hub button exists only once something can open the picker.
TEST_F(StageWindowFixture, TheToolbarRowExistsOnlyInTheAvatarModesAndFollowsTheSettings) {
  CameraStageView cameraOnly(preferences, *camera, StageMode::cameraOnly, CameraStageView::Environment{clock}, folders);
  EXPECT_EQ(cameraOnly.toolbar(), nullptr);

  // Set before the stage is built, so that the first entry starts as "expand" and the click below
  // has to turn it into "collapse".
  preferences.pipCameraPreviewCollapsed = true;
  CameraStageView pip(preferences, *camera, StageMode::pip, CameraStageView::Environment{clock}, folders);
  ASSERT_NE(pip.toolbar(), nullptr);
  ASSERT_FALSE(pip.toolbar()->shown().empty());
  EXPECT_EQ(pip.toolbar()->shown().front().textKey, "vrm.pip.expand_camera");
  EXPECT_EQ(pip.toolbar()->button(StageToolbarAction::openVRoidHub), nullptr);  // nothing can open the picker yet

  click(*pip.toolbar()->button(StageToolbarAction::togglePipCamera));
  bool hubOpened = false;
  pip.setOpenVRoidHub([&] { hubOpened = true; });
  // The toolbar catches up with the click and with the new callback in the main loop, so one drain
  // serves both. The hub button is looked up again afterwards, as there was none before.
  drainMainContext();
  EXPECT_EQ(pip.toolbar()->shown().front().textKey, "vrm.pip.collapse_camera");
  ASSERT_NE(pip.toolbar()->button(StageToolbarAction::openVRoidHub), nullptr);
  click(*pip.toolbar()->button(StageToolbarAction::openVRoidHub));
  EXPECT_TRUE(hubOpened);
}

// A second prompt takes the place of the first while that one is still open. Only the answer given
// on the second sheet is recorded: a single false, where a replaced prompt that also answered
// would leave two entries.
TEST_F(StageWindowFixture, TheConsentSheetIsShownForItsPromptAndClosedByItsAnswer) {
  Gtk::Window window;
  auto* stage = Gtk::make_managed<CameraStageView>(preferences, *camera, StageMode::vrmOnly, CameraStageView::Environment{clock}, folders);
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

// The alert widget follows the presenter's notice with a delay: a drain is needed after the notice
// appears before the widget can be found, and again after it is dismissed before it is gone.
TEST_F(StageWindowFixture, AnInstallFailureRaisesAnAlert) {
  Gtk::Window window;
  auto* stage = Gtk::make_managed<CameraStageView>(preferences, *camera, StageMode::vrmOnly, CameraStageView::Environment{clock}, folders);
  window.set_child(*stage);
  window.present();
  stage->presenter().installDroppedOrPickedVRM(dir / "nowhere.vrm");
  ASSERT_TRUE(runUntil([&] { return stage->presenter().notice().has_value(); }));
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
  AppModels models(FaceTrackerModel::create(std::move(dependencies), clock), clock);
  preferences.useModeRaw = std::string("avatarStudio");
  const std::filesystem::path out = std::filesystem::current_path() / "stage-screenshots";
  std::filesystem::create_directories(out);
  const std::pair<StageMode, const char*> modes[] = {
      {StageMode::cameraOnly, "camera-only"}, {StageMode::vrmOnly, "vrm-only"}, {StageMode::pip, "pip"}};
  for (const auto& [mode, name] : modes) {
    SCOPED_TRACE(name);
    // The models are shared by all three rounds. Without this reset the flag set by the
    // avatar-only stage could end the wait of the picture-in-picture stage before its page has
    // loaded anything.
    models.vrmExpressions.hasLoadedModel.set(false);
    Gtk::Window window;
    window.set_default_size(960, 600);
    window.set_decorated(false);
    auto* stage = Gtk::make_managed<CameraStageView>(preferences, *camera, mode,
                                                    CameraStageView::Environment{clock, &models, framesToNowhere()}, folders);
    window.set_child(*stage);
    window.present();
    if (mode != StageMode::cameraOnly) {
      EXPECT_TRUE(runUntil([&] { return models.vrmExpressions.hasLoadedModel.get(); })) << "the sample never loaded";
      // A few frames for the page to draw the loaded model.
      int frames = 0;
      // Counts timer ticks, not drawn frames: 20 ticks of 50 ms give the page about a second. The
      // timer never ends by itself and writes to `frames`, so it must be removed before that
      // variable goes out of scope.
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
    // Lets the stage go while its window is still alive, and the drain finishes its queued work
    // before the next round builds a new one.
    window.set_child(*Gtk::make_managed<Gtk::Label>(""));
    drainMainContext();
  }
}

// Fills in the fields behind the sheet's rows so that a person can look at them together. Apart
// from a least width and a saved picture nothing is checked here.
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
  // Each turn blocks until the main loop has something to do, and the first width above zero shows
  // that the sheet has been laid out. The limit counts turns, not time.
  for (int i = 0; i < 200 && sheet.get_width() == 0; ++i) g_main_context_iteration(nullptr, TRUE);
  drainMainContext();
  RenderedImage image;
  renderWidget(sheet, image);
  EXPECT_GE(image.width, 420);
  const auto file = std::filesystem::current_path() / "stage-screenshots" / "consent-sheet.png";
  // Made here as well because this test uses no fixture and may be the first, or the only one, to
  // run.
  std::filesystem::create_directories(file.parent_path());
  EXPECT_TRUE(image.savePNG(file.string()));
  std::cout << "consent sheet screenshot: " << file.string() << std::endl;
}
