/*
 * Builds the main window, the status bar and the banner strip over fake ports and checks what they
 * lay out, rebuild and report. The fixture writes a preferences file and opens a window whose
 * default content factories count their calls; a test then changes a preference, drains the main
 * context so that queued work is done, and compares counters, label texts or measured sizes.
 * Several tests also save PNG pictures under the current directory, for a person to look at. The
 * later tests drive StatusBarWidget and BannerStrip on their own, without the fixture.
 */
#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "shell/BannerStrip.h"
#include "shell/KanvelTheme.h"
#include "shell/StatusBarPresenter.h"
#include "shell/StatusBarWidget.h"
#include "support/GLibWarnings.h"
#include "shell/StatusTrackingPresenter.h"
#include "support/FakeAvatarSelection.h"
#include "ShellFakes.h"
#include "settings/L10n.h"
#include "platform/files/AppPaths.h"
#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "shell/CameraStageView.h"
#include "shell/MainWindow.h"
#include "tracking/facetracker/HandTrackingStatusText.h"
#include "tracking/camera/FakeCaptureBackend.h"
#include "shell/RotatedTitle.h"
#include "shell/SidePanelDiagnosticsHost.h"
#include "support/TempDir.h"

#include <fstream>
#include "platform/gtkstyle/Tooltip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using namespace kanvel::testing;

namespace {


// One main window over fakes, counting how often each piece of its content is made.
class WindowFixture : public ::testing::Test, public FakeRuntimeControls {
 protected:
  WindowFixture() {
    // The temporary stream closes at the end of this statement, so the JSON is complete on disk
    // before the domain below is created with the same name and folder.
    std::ofstream(dir / "p.json") << nlohmann::json{{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "faceLink"},
                                                    {"output.protocol", "vmc"}, {"preview.visualizationMode", "SampleHead 3D"},
                                                    {"app.language", "en"}}.dump();
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    preferences->setLanguage(AppLanguage::english);
  }
  // The window goes first, while the preferences and ports it was given still exist. The language
  // is set back because L10n::t follows it outside this object too, and the next test must not
  // inherit Japanese. The drain then runs what the closing has queued before the members end.
  ~WindowFixture() override {
    window.reset();
    preferences->setLanguage(AppLanguage::system);
    drainMainContext();
  }

  // Gives each content factory a placeholder, then lets each factory set in extra replace it. A
  // replaced factory no longer moves its counter, so the counters speak for the defaults alone. An
  // earlier window ends only when the new one is assigned, after its construction; a test that
  // wants no overlap resets window first. The returned reference holds until then.
  MainWindow& open(MainWindow::Content extra = {}) {
    MainWindow::Content content;
    content.makeStage = [this]() -> Gtk::Widget* {
      ++stages;
      return Gtk::make_managed<Gtk::Label>("stage");
    };
    content.makeSidePanelEditor = [this]() -> Gtk::Widget* {
      ++editors;
      return Gtk::make_managed<Gtk::Label>("editor");
    };
    // The banner and status placeholders take their text from L10n at the moment they are made. A
    // rebuild after a language change therefore shows in their words, while a label kept from
    // before would still have the old text.
    content.makeBanners = [this]() -> Gtk::Widget* {
      ++banners;
      return Gtk::make_managed<Gtk::Label>(L10n::t("banner.camera_denied"));
    };
    content.makeStatusBar = [] () -> Gtk::Widget* { return Gtk::make_managed<Gtk::Label>(L10n::t("menu.settings")); };
    if (extra.makeStatusBar) content.makeStatusBar = extra.makeStatusBar;
    if (extra.makeBanners) content.makeBanners = extra.makeBanners;
    if (extra.makeStage) content.makeStage = extra.makeStage;
    content.makeDiagnostics = [this]() -> Gtk::Widget* {
      ++diagnostics;
      return Gtk::make_managed<Gtk::Label>("diagnostics");
    };
    if (extra.makeDiagnostics) content.makeDiagnostics = extra.makeDiagnostics;
    if (extra.makeSidePanelEditor) content.makeSidePanelEditor = extra.makeSidePanelEditor;
    // The default factories capture the fixture, which outlives the window, so the window may call
    // them again at each rebuild.
    window = std::make_unique<MainWindow>(
        application,
        MainWindowRuntime::Ports{*preferences, mounts, session, ifacial, vmc, vts, video, clock, focus, [] {}, [] {},
                                 [](bool) { return DebugDumpOutcome{}; },
                                 [](const std::string&) -> std::optional<FolderNotShown> { return std::nullopt; }},
        std::move(content));
    // Lets the work queued by the first build finish, so that tests count from a settled window,
    // with one stage and one editor made by the defaults.
    drainMainContext();
    return *window;
  }

  // The texts of every label in the window, in tree order.
  static void collectLabels(Gtk::Widget& widget, std::vector<std::string>& into) {
    // Parent before children, children in sibling order. Nothing asks whether a widget is visible,
    // so hidden labels are collected as well.
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) into.push_back(label->get_text());
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectLabels(*child, into);
  }
  // True when the whole text of one label equals the argument; a label that merely contains it
  // does not count. It tells that the label is in the tree, not that it can be seen on the screen.
  bool shows(const std::string& text) {
    std::vector<std::string> labels;
    collectLabels(*window, labels);
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  }

  const Glib::RefPtr<Gtk::Application>& application = gtkTestApplication();
  TempDir dir;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
  PipelineMounts mounts{PipelineMounts::Build()};
  SidePanelSessionState session;
  // Declared after the domain, the preferences, the mounts and the session, so it would be
  // destroyed before them even without the explicit reset.
  std::unique_ptr<MainWindow> window;
  // Calls of the default factories since the fixture was made. open() does not set them back, so a
  // second window adds to the same totals.
  int stages = 0, editors = 0, banners = 0, diagnostics = 0;

  // The same walk for one widget type, appending the widgets themselves. With W as Gtk::Widget it
  // gathers the entire subtree, the starting widget included. The pointers are borrowed: a rebuild
  // or window.reset() can end what they point to, so callers collect anew after a change.
  template <class W>
  static void collect(Gtk::Widget& widget, std::vector<W*>& into) {
    if (auto* w = dynamic_cast<W*>(&widget)) into.push_back(w);
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, into);
  }
  // The first match in tree order, or null. The open side panel and its collapsed handle carry the
  // same class, kanvel-side-panel, so a caller tells them apart by casting the result to a button.
  Gtk::Widget* withClass(const char* cssClass) {
    std::vector<Gtk::Widget*> all;
    collect(*window, all);
    for (Gtk::Widget* w : all) {
      if (w->has_css_class(cssClass)) return w;
    }
    return nullptr;
  }
};

}  // namespace

// The camera stage keeps its running picture through the periodic side-panel remount and through
// changes that leave the kind of stage as it is; only a change of stage kind builds a new one.
TEST_F(WindowFixture, OnlyTheSidePanelIsRemounted) {
  MainWindow& main = open();
  ASSERT_EQ(stages, 1);
  ASSERT_EQ(editors, 1);

  // newStages is how many stages the change has to build. The editor needs no such field, because
  // each step must build exactly one.
  struct Step {
    const char* name;
    std::function<void()> change;
    int newStages;
  };
  // The steps build on each other, each starting from the settings the one before left. "Both"
  // followed by "both" is the same kind of stage to the window, so that step expects 0, while
  // going back to faceLink expects 1.
  const Step steps[] = {
      {"periodic remount", [&] { main.runtime().sidePanelRemountEpoch = 1; }, 0},
      {"protocol", [&] { preferences->outputProtocolRaw = std::string("ifacial"); }, 0},
      {"side tab", [&] { session.expressionSideTab = SidePanelSessionState::ExpressionSideTab::emotion; }, 0},
      {"use mode with another stage", [&] { preferences->useModeRaw = std::string("avatarStudio"); }, 1},
      {"visualization with another stage", [&] { preferences->visualizationModeRaw = std::string("Both"); }, 1},
      {"visualization with the same stage", [&] { preferences->visualizationModeRaw = std::string("both"); }, 0},
      {"use mode back", [&] { preferences->useModeRaw = std::string("faceLink"); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Differences and not totals are compared, so a step that fails does not shift what the later
    // ones expect.
    const int stagesBefore = stages, editorsBefore = editors;
    step.change();
    drainMainContext();
    EXPECT_EQ(editors, editorsBefore + 1);
    EXPECT_EQ(stages, stagesBefore + step.newStages);
  }
}

// A language change shows the banners and the status line in the new language at once.
TEST_F(WindowFixture, ALanguageChangeRebuildsBannersAndStatus) {
  open();
  // Read before the switch, since L10n::t answers in whatever language is current at the call.
  const std::string englishBanner = L10n::t("banner.camera_denied");
  const std::string englishStatus = L10n::t("menu.settings");
  ASSERT_TRUE(shows(englishBanner));
  ASSERT_TRUE(shows(englishStatus));

  preferences->setLanguage(AppLanguage::japanese);
  const std::string japaneseBanner = L10n::t("banner.camera_denied");
  const std::string japaneseStatus = L10n::t("menu.settings");
  // With equal texts in both languages the checks below could not tell a rebuilt banner from an
  // old one.
  ASSERT_NE(japaneseBanner, englishBanner);
  // There is no drain between setLanguage and these checks, so the rebuild has to happen within
  // that call. The count is 2 because open() made the first banner.
  EXPECT_EQ(banners, 2);
  EXPECT_TRUE(shows(japaneseBanner));
  EXPECT_FALSE(shows(englishBanner));
  EXPECT_TRUE(shows(japaneseStatus));
  EXPECT_FALSE(shows(englishStatus));
}

// The window's minimum size follows the side panel; the panel is 400 points wide, its collapsed
// handle a 28-point strip that opens it from anywhere.
TEST_F(WindowFixture, LayoutFollowsTheSidePanel) {
  MainWindow& main = open();
  Gtk::Widget* root = main.get_child();
  // Reads the size requested on the widget and not the one it was allocated, so the numbers can be
  // checked without presenting the window.
  auto sizeRequest = [](Gtk::Widget* w) {
    int width = 0, height = 0;
    w->get_size_request(width, height);
    return std::pair{width, height};
  };
  preferences->showBlendshapePanel = true;
  drainMainContext();
  // The floor is requested on the window's child, not on the window: 680 by 360 with the panel
  // open, 320 by 220 with only the handle.
  EXPECT_EQ(sizeRequest(root), (std::pair{680, 360}));
  Gtk::Widget* panel = withClass("kanvel-side-panel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(sizeRequest(panel).first, 400);

  preferences->showBlendshapePanel = false;
  drainMainContext();
  EXPECT_EQ(sizeRequest(root), (std::pair{320, 220}));
  // Looked up again instead of using the earlier panel pointer, which the change of layout may
  // have ended.
  auto* handle = dynamic_cast<Gtk::Button*>(withClass("kanvel-side-panel"));
  ASSERT_TRUE(handle) << "the handle is one button";
  EXPECT_EQ(sizeRequest(handle).first, 28);
  // Emitting the signal runs the handlers without a pointer event, which an unpresented window
  // could not receive.
  g_signal_emit_by_name(handle->gobj(), "clicked");
  drainMainContext();
  EXPECT_TRUE(preferences->showBlendshapePanel.get());
}

// The collapsed handle shows the panel's title as one line turned a quarter, not a letter a line:
// its ink is a tall thin strip inside the 28-point handle, in both languages.
TEST_F(WindowFixture, TheCollapsedHandleDrawsItsTitleAsOneTurnedLine) {
  // Installed before the window is built, so that the sizes compared below are those of the styled
  // widgets.
  KanvelTheme::install();
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    preferences->setLanguage(language);
    preferences->showBlendshapePanel = false;
    MainWindow& main = open();
    main.present();
    // Waits for the window system to map the window. TRUE lets an iteration block until a source
    // is ready, so the loop sleeps instead of spinning; the 300 bounds the number of iterations,
    // not the time.
    for (int i = 0; i < 300 && !main.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
    drainMainContext();
    auto* handle = dynamic_cast<Gtk::Button*>(withClass("kanvel-side-panel"));
    ASSERT_TRUE(handle);
    std::vector<RotatedTitle*> titles;
    collect(*handle, titles);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->text(), L10n::t("expression.mapping.panel_title"));
    // A RotatedTitle is not a Gtk::Label, so the title itself does not turn up in this second
    // search.
    std::vector<Gtk::Label*> letters;
    collect(*handle, letters);
    EXPECT_TRUE(letters.empty()) << "no label a letter";
    EXPECT_LT(titles[0]->get_width(), handle->get_width());
    // The allocated shape, before any pixel is looked at: a title 16 points wide must be more than
    // 48 high.
    EXPECT_GT(titles[0]->get_height(), 3 * titles[0]->get_width());

    RenderedImage image;
    renderWidget(*titles[0], image);
    // The box starts inside out, with left and top at the far edges and right and bottom at -1, so
    // the first opaque pixel sets all four. Without such a pixel right stays -1, below left, and
    // the assertion after the loops stops the test.
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        // Byte 3 is the opacity. Leaving out values below 96 of 255 keeps the faint rim of
        // smoothed letters from widening the box.
        if (image.at(x, y)[3] < 96) continue;  // the text alone is drawn: ink is what is opaque
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    ASSERT_GE(right, left) << "the title draws something";
    // Ink from x = 6 to x = 17 is 12 pixels wide, so its last row must lie more than 48 below its
    // first. Two lines, or letters stacked upright, would be too wide for their height.
    EXPECT_GT(bottom - top, 4 * (right - left + 1)) << "one line, turned: far taller than wide";
    const std::filesystem::path file = std::filesystem::current_path() / "screenshots" /
                                       (std::string("collapsed-handle-") + (language == AppLanguage::japanese ? "ja" : "en") + ".png");
    std::filesystem::create_directories(file.parent_path());
    // A second picture, of the entire window; its pixels are not checked, only that it can be
    // saved.
    RenderedImage whole;
    renderWidget(main, whole);
    ASSERT_TRUE(whole.savePNG(file.string()));
    std::cout << "screenshot: " << file.string() << std::endl;
    // Each language gets a window of its own. The widget pointers collected in this pass end here.
    window.reset();
    drainMainContext();
  }
}

// The avatar stage's toolbar gains and loses buttons and words as the settings change (a model of
// one's own, diagnostics, the camera inset, the language); through many such updates the window
// keeps the width it was given beside the open side panel, and the stage asks for no more than its
// own floor.
TEST_F(WindowFixture, TheAvatarStageNeverWidensTheWindow) {
  KanvelTheme::install();
  preferences->useModeRaw = std::string("avatarStudio");
  preferences->visualizationModeRaw = std::string("Both");
  preferences->showBlendshapePanel = true;
  std::shared_ptr<CameraCapture> camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());
  const CameraStageView::Folders folders{dir / "user", files::resourcesDirectory() / "WebVRM"};
  CameraStageView* stage = nullptr;
  MainWindow::Content extra;
  // Runs again whenever the window builds a new stage, so the variable follows to the newest one.
  // The checks read it after draining, when a rebuild has already replaced the old pointer.
  extra.makeStage = [&]() -> Gtk::Widget* {
    stage = Gtk::make_managed<CameraStageView>(*preferences, *camera, StageMode::pip,
                                              CameraStageView::Environment{time::GLibClock::shared()}, folders);
    stage->setOpenVRoidHub([] {});
    return stage;
  };
  // An empty box in place of the banner label, whose text would otherwise put its own demand on
  // the window's width.
  extra.makeBanners = []() -> Gtk::Widget* { return Gtk::make_managed<Gtk::Box>(); };
  MainWindow& main = open(extra);
  main.present();
  for (int i = 0; i < 300 && !main.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
  drainMainContext();
  const int width = main.get_width();
  // The width before any change. It is asserted because every round below compares with it.
  ASSERT_EQ(width, 1024);
  int most = 0;
  // The settings below repeat every 2, 3, 4 and 5 rounds. 60 is the smallest number all four
  // divide, so the rounds pass through each combination that the four flags can form.
  for (int round = 0; round < 60; ++round) {
    // Japanese for rounds 0 to 19, English for 20 to 39, Japanese again from 40, so the words also
    // change in both directions.
    if (round % 20 == 0) preferences->setLanguage(round % 40 == 0 ? AppLanguage::japanese : AppLanguage::english);
    preferences->vrmHasUserModel = round % 2 == 0;
    preferences->showDiagnostics = round % 3 != 0;
    preferences->pipCameraPreviewCollapsed = round % 4 < 2;
    preferences->vrmMirrored = round % 5 < 3;
    drainMainContext();
    // FALSE keeps an iteration from blocking: pending layout work gets three more chances to run,
    // and an idle loop does not hold up the test.
    for (int frame = 0; frame < 3; ++frame) g_main_context_iteration(nullptr, FALSE);
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->toolbar(), nullptr);
    int minimum = 0, natural = 0, ignored = 0;
    // -1 asks for the width with no height given. The two baselines are of no use in a horizontal
    // measure and share one variable. The largest minimum is kept over all rounds, so a peak in
    // one single state is not lost.
    stage->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    most = std::max(most, minimum);
    EXPECT_EQ(main.get_width(), width) << "round " << round << ": " << stage->toolbar()->shown().size() << " buttons";
  }
  EXPECT_LE(most, 240) << "the stage asks for no more than its own floor";

  // Every button at the narrowest window, in both languages: the row continues on further lines.
  preferences->vrmHasUserModel = true;
  preferences->showDiagnostics = true;
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    preferences->setLanguage(language);
    // The old window ends before open() builds the next, so the two are not on the screen
    // together.
    window.reset();
    drainMainContext();
    MainWindow& narrow = open(extra);
    // 100 by 100 is less than the content needs, and GTK gives a window at least its minimum, so
    // this asks for the narrowest window possible.
    narrow.set_default_size(100, 100);
    narrow.present();
    for (int i = 0; i < 300 && !narrow.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
    drainMainContext();
    EXPECT_EQ(narrow.get_width(), 680) << "the floor the open side panel sets";
    const std::filesystem::path file = std::filesystem::current_path() / "screenshots" /
                                       (std::string("avatar-stage-narrowest-") + (language == AppLanguage::japanese ? "ja" : "en") + ".png");
    std::filesystem::create_directories(file.parent_path());
    RenderedImage image;
    renderWidget(narrow, image);
    ASSERT_TRUE(image.savePNG(file.string()));
    std::cout << "screenshot: " << file.string() << std::endl;
  }
}

namespace {

// Where a widget lies in its window's coordinates.
graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& window) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), window.gobj(), &bounds));
  return bounds;
}

// Rectangles that only touch do not overlap, and neither do those sharing a strip up to half a
// point thick, which rounding can cause: a shared area of 10 by 0.4 counts as none, one of 10 by
// 0.6 as an overlap.
bool overlap(const graphene_rect_t& a, const graphene_rect_t& b) {
  graphene_rect_t shared;
  return graphene_rect_intersection(&a, &b, &shared) && shared.size.width > 0.5f && shared.size.height > 0.5f;
}

// Gives text such as "100,40 160x90". The casts cut fractions off, 12.9 becoming 12, so it serves
// messages and not comparisons.
std::string describe(const graphene_rect_t& r) {
  return std::to_string(static_cast<int>(r.origin.x)) + "," + std::to_string(static_cast<int>(r.origin.y)) + " " +
         std::to_string(static_cast<int>(r.size.width)) + "x" + std::to_string(static_cast<int>(r.size.height));
}

}  // namespace

// At the smallest window in Dudadu Zivode, with a model of one's own (every toolbar button, "Use
// sample" among them) and a banner taking its height, the camera inset stays inside the stage area,
// clear of every toolbar button, the hand toggle and the model badge, and leaves the avatar most of
// the area; so does its expand button once collapsed. Beside the open side panel and its collapsed
// handle, in both languages, with screenshots named in the log.
TEST_F(WindowFixture, AtTheSmallestWindowTheCameraInsetCoversNoControl) {
  const CameraStageView::Folders folders{dir / "user", files::resourcesDirectory() / "WebVRM"};
  // The stage loads its page and the sample from the renderer bundle. A build without it has this
  // test skipped, not failed.
  if (!std::filesystem::exists(folders.webVRMFolder / "models" / "sample.vrm")) GTEST_SKIP() << "no renderer bundle";
  KanvelTheme::install();
  std::shared_ptr<CameraCapture> camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());
  // The tracker and the stage are given the same capture, so both work on the one fake backend.
  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = camera;
  time::Clock& clock = time::GLibClock::shared();
  AppModels models(FaceTrackerModel::create(std::move(dependencies), clock), clock);
  VRMFrameRouting routing;
  // Calling an empty std::function throws, so each route gets a body that drops what arrives.
  routing.ingestRGBA = [](FrameBytes, int64_t, int64_t, bool) {};
  routing.ingestJPEG = [](std::vector<uint8_t>) {};
  routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)>) {};
  routing.unbindCaptureControl = [](const void*) {};
  preferences->useModeRaw = std::string("avatarStudio");
  preferences->visualizationModeRaw = std::string("Both");
  // A model of one's own, so that the toolbar offers the way back to the sample.
  std::filesystem::create_directories(folders.userDirectory);
  // The user's model is a copy of the sample, so a real model can be loaded, while the flag and
  // the long name below present it as one of the user's own.
  std::filesystem::copy_file(folders.webVRMFolder / "models" / "sample.vrm", folders.userDirectory / "current.vrm");
  preferences->vrmHasUserModel = true;
  preferences->vrmDisplayName = std::string("A model with a rather long name of its own.vrm");
  preferences->showDiagnostics = true;
  CameraStageView* stage = nullptr;
  MainWindow::Content extra;
  extra.makeStage = [&]() -> Gtk::Widget* {
    stage = Gtk::make_managed<CameraStageView>(*preferences, *camera, StageMode::pip,
                                              CameraStageView::Environment{clock, &models, routing}, folders);
    stage->setOpenVRoidHub([] {});
    return stage;
  };
  extra.makeBanners = []() -> Gtk::Widget* {
    auto* banner = Gtk::make_managed<Gtk::Label>(L10n::t("banner.vcam.unseen"));
    // Wrapping with a limit of one character keeps the label's natural width small, and hexpand
    // hands it whatever width there is. A long text so costs height, which squeezes the stage, and
    // not width, which would enlarge the window.
    banner->set_wrap(true);
    banner->set_max_width_chars(1);
    banner->set_hexpand(true);
    return banner;
  };
  // The avatar in the pictures: its terms are accepted when the page asks, the first time.
  auto showAvatar = [&] {
    bool gaveUp = false;
    const guint guard = g_timeout_add_seconds(60, [](gpointer flag) -> gboolean {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    }, &gaveUp);
    // The inner wait also ends when a prompt appears. The outer loop answers it and waits again,
    // as a prompt is not yet a loaded model.
    while (!gaveUp && !models.vrmExpressions.hasLoadedModel.get()) {
      platform::MainThread::runUntil([&] {
        return gaveUp || models.vrmExpressions.hasLoadedModel.get() || stage->presenter().licensePrompt().has_value();
      });
      if (const auto prompt = stage->presenter().licensePrompt()) stage->presenter().answerConsent(prompt->id, true);
    }
    // Once the guard has fired, GLib has already removed its source, and removing the same id
    // again would draw a complaint.
    if (!gaveUp) g_source_remove(guard);
    // A few frames for the page to draw the loaded model.
    int frames = 0;
    const guint tick = g_timeout_add(50, [](gpointer n) -> gboolean { ++*static_cast<int*>(n); return G_SOURCE_CONTINUE; }, &frames);
    platform::MainThread::runUntil([&] { return frames >= 20; });
    // The timer writes to a local of this lambda, so it has to be gone before the lambda returns.
    g_source_remove(tick);
  };
  // Two languages, two panel states and two inset states make eight windows, from "en-panel-inset"
  // to "ja-handle-collapsed".
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    for (const bool panelOpen : {true, false}) {
      for (const bool collapsed : {false, true}) {
        const std::string name = std::string(language == AppLanguage::japanese ? "ja" : "en") +
                                 (panelOpen ? "-panel" : "-handle") + (collapsed ? "-collapsed" : "-inset");
        SCOPED_TRACE(name);
        preferences->setLanguage(language);
        preferences->showBlendshapePanel = panelOpen;
        preferences->pipCameraPreviewCollapsed = collapsed;
        window.reset();
        drainMainContext();
        // models outlives the single windows, so the true left by the previous one would make
        // showAvatar return before this window's page has loaded anything. It is cleared once the
        // old window is gone and its queued work has run.
        models.vrmExpressions.hasLoadedModel.set(false);
        MainWindow& smallest = open(extra);
        smallest.set_default_size(100, 100);
        smallest.present();
        for (int i = 0; i < 300 && !smallest.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
        ASSERT_NE(stage, nullptr);
        showAvatar();
        for (int frame = 0; frame < 20; ++frame) g_main_context_iteration(nullptr, FALSE);
        drainMainContext();
        ASSERT_NE(stage, nullptr);
        int minimum = 0, natural = 0, ignored = 0;
        // The minimum is asked from the content as it stands and compared with the width the
        // window got, so no fixed number has to follow the texts of each language.
        smallest.get_child()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        EXPECT_EQ(smallest.get_width(), minimum) << "the window at its minimum width";

        Gtk::Widget* inset = nullptr;
        std::vector<Gtk::Widget*> all;
        collect(*stage, all);
        for (Gtk::Widget* w : all) {
          // The class sought depends on the state: the inset's own while it is open, that of its
          // expand button once collapsed. Widgets not on the screen are passed over, and of
          // several matches the last one is kept.
          if (w->get_mapped() && w->has_css_class(collapsed ? "kanvel-rose-glass-prominent" : "kanvel-stage-pip")) inset = w;
        }
        ASSERT_NE(inset, nullptr) << "the inset or its expand button is shown";
        // The parent of the inset is taken as the stage area. Both are then converted to window
        // coordinates, since bounds relative to different parents could not be compared.
        Gtk::Widget* area = inset->get_parent();
        ASSERT_NE(area, nullptr);
        const graphene_rect_t insetBounds = boundsIn(*inset, smallest);
        const graphene_rect_t areaBounds = boundsIn(*area, smallest);
        EXPECT_TRUE(graphene_rect_contains_rect(&areaBounds, &insetBounds))
            << "inset " << describe(insetBounds) << " outside the stage area " << describe(areaBounds);
        if (!collapsed) {
          // The added point allows for rounding: in an area 301 wide the inset may be up to 151.5.
          // A collapsed inset is only a button and is left out.
          EXPECT_LE(insetBounds.size.width, areaBounds.size.width / 2 + 1) << "the avatar keeps most of the area";
        }

        std::vector<Gtk::Widget*> controls;
        std::vector<Gtk::Button*> buttons;
        collect(*stage->toolbar(), buttons);
        for (Gtk::Button* b : buttons) controls.push_back(b);
        // The hand toggle and the model badge are not among the toolbar's buttons, so they are
        // found by class in the whole stage.
        for (Gtk::Widget* w : all) {
          if (w->has_css_class("kanvel-hand-toggle") || w->has_css_class("kanvel-model-badge")) controls.push_back(w);
        }
        ASSERT_GE(buttons.size(), 6u) << "every toolbar button, the sample's among them";
        ASSERT_NE(stage->toolbar()->button(StageToolbarAction::useSample), nullptr);
        for (Gtk::Widget* control : controls) {
          // A control that is not on the screen cannot be covered.
          if (!control->get_mapped()) continue;
          const graphene_rect_t bounds = boundsIn(*control, smallest);
          EXPECT_FALSE(overlap(bounds, insetBounds))
              << "inset " << describe(insetBounds) << " covers " << G_OBJECT_TYPE_NAME(control->gobj()) << " at " << describe(bounds);
        }

        const std::filesystem::path file = std::filesystem::current_path() / "screenshots" / ("smallest-window-" + name + ".png");
        std::filesystem::create_directories(file.parent_path());
        // On a loaded machine the window may not have drawn yet: it has no picture to take until then.
        RenderedImage image;
        // Keeps the first picture that has a texture. After a failed attempt the loop blocks for
        // one iteration, which gives the window a chance to draw, instead of trying again at once.
        for (int attempt = 0; attempt < 200 && !image.texture; ++attempt) {
          renderWidget(smallest, image);
          if (!image.texture) g_main_context_iteration(nullptr, TRUE);
        }
        ASSERT_TRUE(image.savePNG(file.string()));
        std::cout << "screenshot " << smallest.get_width() << "x" << smallest.get_height() << ": " << file.string() << std::endl;
      }
    }
  }
  // The last window ends before the camera, the models and the routing, which its stage was built
  // on and which end with this function.
  window.reset();
  drainMainContext();
}

// Switching the diagnostics on raises no minimum: the window keeps its 640 points, and back off it is
// still the size it was (GTK never shrinks a window that once grew).
TEST_F(WindowFixture, DiagnosticsNeverGrowTheWindow) {
  KanvelTheme::install();
  preferences->showBlendshapePanel = true;
  // Filled before the window is built, with one face and a version text, so the diagnostics are
  // measured with content in them and not as empty rows.
  PanelLiveMeterStore store;
  TrackingSnapshot full;
  full.detectedFaces.push_back({});
  full.recognitionFrameworkVersion = "kanvel-facekit lm66-gaze 2";
  store.write(full);
  MainWindow::Content extra;
  extra.makeBanners = []() -> Gtk::Widget* { return Gtk::make_managed<Gtk::Box>(); };
  extra.makeDiagnostics = [&store]() -> Gtk::Widget* { return Gtk::make_managed<SidePanelDiagnosticsHost>(store, nullptr); };
  // An editor whose rows fill most of the default height, as the mapping editors' do.
  extra.makeSidePanelEditor = []() -> Gtk::Widget* {
    auto* editor = Gtk::make_managed<Gtk::Box>();
    // -1 leaves the width open. Of the window's 640 points 440 go to the editor, so 200 remain for
    // the diagnostics and everything else in the column.
    editor->set_size_request(-1, 440);
    return editor;
  };
  MainWindow& main = open(extra);
  main.present();
  for (int i = 0; i < 300 && !main.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
  drainMainContext();
  ASSERT_EQ(main.get_height(), 640);
  // The height is asked for a width of 1024 because wrapping makes the one depend on the other;
  // without a width the answer could belong to another layout.
  auto minimumHeight = [&main] {
    int minimum = 0, natural = 0, ignored = 0;
    main.get_child()->measure(Gtk::Orientation::VERTICAL, 1024, minimum, natural, ignored, ignored);
    return minimum;
  };
  const int without = minimumHeight();
  // If the content needed 640 points from the start, the comparisons below would say nothing about
  // the diagnostics.
  ASSERT_LT(without, 640);
  // Switched on and off twice, so growth that shows only at the second time is caught too.
  for (const bool on : {true, false, true, false}) {
    preferences->showDiagnostics = on;
    drainMainContext();
    for (int frame = 0; frame < 3; ++frame) g_main_context_iteration(nullptr, FALSE);
    // One line for both directions: the text has to be there when switched on and gone when
    // switched off.
    EXPECT_TRUE(shows("FPS") == on);
    EXPECT_LE(minimumHeight(), 640) << (on ? "on" : "off");
    EXPECT_EQ(main.get_height(), 640) << (on ? "on" : "off");
  }
}

// Diagnostics sit between the header and the editor while enabled; the editor picker appears
// exactly when the panel does not show the VTube Studio mapping.
TEST_F(WindowFixture, SidePanelColumnFollowsDiagnosticsAndProtocol) {
  preferences->showBlendshapePanel = true;
  open();
  // Either title will do, since which of them is shown goes with the tab chosen in the session.
  auto pickerShown = [this] { return shows(L10n::t("emotion.pattern.title")) || shows(L10n::t("expression.mapping.panel_title")); };
  struct Step {
    const char* useMode;
    const char* protocol;
    bool diagnosticsOn;
    bool picker;
  };
  // The protocol alone does not decide: with vts the picker is gone in faceLink but stays in
  // avatarStudio. diagnosticsOn varies along with the rows, so the two parts of the column are
  // checked together.
  const Step steps[] = {{"faceLink", "vmc", false, true}, {"faceLink", "vts", true, false}, {"", "both", false, false},
                        {"avatarStudio", "vts", true, true}, {"faceLink", "ifacial", false, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.useMode) + "/" + step.protocol);
    preferences->useModeRaw = std::string(step.useMode);
    preferences->outputProtocolRaw = std::string(step.protocol);
    preferences->showDiagnostics = step.diagnosticsOn;
    preferences->showBlendshapePanel = true;
    drainMainContext();
    EXPECT_EQ(shows("diagnostics"), step.diagnosticsOn);
    // The picker is recognised by its two toggle buttons. Without it the entire window has none,
    // so the count is 2 or 0.
    std::vector<Gtk::ToggleButton*> segments;
    collect(*window, segments);
    EXPECT_EQ(segments.size(), step.picker ? 2u : 0u);
    if (step.picker) {
      EXPECT_TRUE(pickerShown());
    }
  }
  // Choosing the other segment changes the tab and the title.
  preferences->useModeRaw = std::string("faceLink");
  preferences->outputProtocolRaw = std::string("vmc");
  drainMainContext();
  // Collected anew, because the change of protocol has rebuilt the side panel since the last row
  // of the table.
  std::vector<Gtk::ToggleButton*> segments;
  collect(*window, segments);
  ASSERT_EQ(segments.size(), 2u);
  // set_active emits the toggled signal as a click would. The choice then has to arrive in the
  // session, not just in the look of the button.
  segments[1]->set_active(true);
  drainMainContext();
  EXPECT_EQ(session.expressionSideTab.get(), SidePanelSessionState::ExpressionSideTab::emotion);
}

// The main window in Face Link with each banner, saved as PNG files for a look: their paths are
// in the test's log.
TEST_F(WindowFixture, ScreenshotsOfEachBanner) {
  KanvelTheme::install();
  const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
  std::filesystem::create_directories(folder);
  preferences->showBlendshapePanel = true;
  preferences->useModeRaw = std::string("faceLink");
  preferences->outputProtocolRaw = std::string("vts");
  // Each row is the tail of a file name and the banners to show. The texts are fetched once, here,
  // in the English that the fixture has set.
  const std::pair<const char*, std::vector<BannerView>> variants[] = {
      {"none", {}},
      {"install", {{BannerVariant::moveToApplications, L10n::t("banner.move_to_applications"), "", false, ""}}},
      {"camera", {{BannerVariant::cameraPermission, L10n::t("banner.camera_denied"), "", false, ""}}},
      {"vts-waiting", {{BannerVariant::vtsWaiting, L10n::t("banner.vts.allow_plugin"), "", true, ""}}},
      {"vts-error", {{BannerVariant::vtsError, "Connection refused <b>(ws://127.0.0.1:8001)</b>", "", false, ""}}},
      {"intrinsics", {{BannerVariant::cameraIntrinsics, L10n::t("moge.estimating"), "", true, ""}}},
      {"vcam-not-installed", {{BannerVariant::vcamNotInstalled, L10n::t("banner.vcam.not_installed"), "activation refused", false, ""}}},
      {"vcam-awaiting", {{BannerVariant::vcamAwaitingApproval, L10n::t("banner.vcam.awaiting_approval"), "", false, ""}}},
      {"vcam-restart", {{BannerVariant::vcamNeedsRestart, L10n::t("banner.vcam.needs_reboot"), "", false, ""}}},
      {"ndi", {{BannerVariant::ndiMissing, L10n::t("settings.ndi.sdk_missing"), "", false, ""}}},
      {"syphon", {{BannerVariant::syphonUnavailable, L10n::t("settings.syphon.unavailable"), "", false, ""}}},
  };
  // One fixed status bar for all pictures, so that they differ in the banner alone.
  StatusBarView bar;
  bar.useModeText = L10n::t("use_mode.face_link");
  bar.useModeIcon = "network-wireless-symbolic";
  bar.camera = {"HD Webcam \u00B7 1280\u00D7720 \u00B7 " + L10n::t("settings.camera.selection_manual"), "camera-web-symbolic",
                "settings.camera.open_help", {}};
  bar.output = OutputChip{L10n::t("output.vts.connected", "127.0.0.1:8001"), StatusColor::success, {}};
  bar.control = ProtocolControl{"button.vts.disconnect", "help.vts.connect", StatusColor::danger, true, ProtocolAction::disconnectVTS};
  // Within the loop banners is this row's list and hides the fixture's counter of the same name.
  for (const auto& [name, banners] : variants) {
    MainWindow::Content extra;
    extra.makeStatusBar = [&bar]() -> Gtk::Widget* {
      auto* widget = Gtk::make_managed<StatusBarWidget>(StatusBarWidget::Actions{});
      widget->show(bar);
      widget->showLive({"tracking.active", StatusColor::success, "a11y.facekit.ready", ""}, {" 30", " --", " --", "", false});
      return widget;
    };
    extra.makeBanners = [&banners]() -> Gtk::Widget* {
      auto* strip = Gtk::make_managed<BannerStrip>([](BannerStrip::Action) {});
      strip->show(banners, false);
      return strip;
    };
    extra.makeStage = []() -> Gtk::Widget* {
      auto* stage = Gtk::make_managed<Gtk::Box>();
      stage->add_css_class("kanvel-stage");
      return stage;
    };
    MainWindow& main = open(extra);
    main.set_default_size(1024, 640);
    main.present();
    // Waits for the width and not for the mapping, because a mapped window need not have its full
    // size yet. After 300 iterations it goes on regardless.
    for (int i = 0; i < 300 && main.get_width() < 1000; ++i) g_main_context_iteration(nullptr, TRUE);
    drainMainContext();
    RenderedImage image;
    renderWidget(main, image);
    const std::filesystem::path file = folder / (std::string("main-window-") + name + ".png");
    ASSERT_TRUE(image.savePNG(file.string())) << file;
    std::cout << "screenshot: " << file.string() << std::endl;
    if (!banners.empty()) {
      // The vts-error message contains "<b>". A label that read it as markup would return its text
      // without the tags, so equality shows that they are displayed as plain characters.
      EXPECT_TRUE(shows(banners.front().message)) << "peer text shown verbatim";
    }
    // The factories refer to this row's banners, so the window is closed before the next row
    // begins.
    window.reset();
    drainMainContext();
  }
}

// At the window's narrowest the chips shorten what a performer does not check: the camera's name
// and the output's host and port stay whole, in both languages and both modes (the side panel open
// in Face Link, closed in Dudadu Zivode), and the tooltip has the whole text. Screenshots of each
// are named in the log.
TEST_F(WindowFixture, ChipsKeepTheCameraNameAndTheEndpointAtTheNarrowestWindow) {
  KanvelTheme::install();
  const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
  std::filesystem::create_directories(folder);
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    for (const bool avatarStudio : {false, true}) {
      preferences->setLanguage(language);
      preferences->useModeRaw = std::string(avatarStudio ? "avatarStudio" : "faceLink");
      preferences->showBlendshapePanel = !avatarStudio;
      // The view is composed by presentStatusBar from plain values, so the test meets the texts
      // and the split into labels that the program itself makes.
      StatusBarInputs in;
      in.useModeRaw = preferences->useModeRaw.get();
      in.outputProtocolRaw = "vmc";
      in.avatarDestinationRaw = "virtualCamera";
      in.cameraDeviceName = "Sample clip";
      in.cameraWidth = 720;
      in.cameraHeight = 528;
      in.vmcSending = true;
      in.vmcEndpoint = "127.0.0.1:39539";
      const StatusBarView view = presentStatusBar(in);
      StatusBarWidget* bar = nullptr;
      MainWindow::Content extra;
      // Sets bar when the window asks for its status bar. The widget is managed, so it belongs to
      // the window and the pointer ends with window.reset().
      extra.makeStatusBar = [&]() -> Gtk::Widget* {
        bar = Gtk::make_managed<StatusBarWidget>(StatusBarWidget::Actions{});
        bar->show(view);
        bar->showLive({"tracking.active", StatusColor::success, "a11y.facekit.ready", ""}, {" 24", " --", avatarStudio ? " 30" : " --", "", false});
        return bar;
      };
      extra.makeBanners = []() -> Gtk::Widget* { return Gtk::make_managed<Gtk::Box>(); };
      MainWindow& main = open(extra);
      main.set_default_size(100, 100);  // as narrow as it goes
      main.present();
      for (int i = 0; i < 300 && !main.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
      // A mapped window may still be waiting for its layout. Twenty iterations that do not block
      // let it settle before widths are read.
      for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
      drainMainContext();
      const std::string shot = std::string("status-chips-") + (avatarStudio ? "avatar-studio-" : "face-link-") +
                               (language == AppLanguage::japanese ? "ja" : "en");
      SCOPED_TRACE(shot);
      int minimum = 0, natural = 0, ignored = 0;
      main.get_child()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
      EXPECT_EQ(main.get_width(), minimum) << "the window at its minimum width";

      std::vector<Gtk::Label*> labels;
      collect(*bar, labels);
      std::vector<std::string> whole = {"Sample clip"};
      // With avatarStudio the inputs still carry the VMC endpoint, but only the camera's name is
      // required of the bar.
      if (!avatarStudio) whole.push_back("127.0.0.1:39539");
      for (const std::string& text : whole) {
        // Equality and not a search within the text: the name has to be a label by itself, so that
        // the picture size beside it can be shortened alone.
        auto found = std::find_if(labels.begin(), labels.end(), [&](Gtk::Label* l) { return l->get_text() == Glib::ustring(text); });
        ASSERT_NE(found, labels.end()) << text << " is one label of its chip";
        // Two ways of losing text are checked. Pango tells whether dots have replaced part of it,
        // and the width against the natural one below finds a label that is cut off without dots.
        EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout((*found)->gobj()))) << text;
        int labelMin = 0, labelNatural = 0;
        (*found)->measure(Gtk::Orientation::HORIZONTAL, -1, labelMin, labelNatural, ignored, ignored);
        EXPECT_GE((*found)->get_width(), labelNatural) << text;
      }
      std::vector<Gtk::Button*> buttons;
      collect(*bar, buttons);
      // The newline has to follow directly on the chip's full text, so a shortened text at the
      // start of the tooltip would not pass.
      const bool cameraTooltip = std::any_of(buttons.begin(), buttons.end(), [&](Gtk::Button* b) {
        return gtkstyle::tooltipOf(*b).starts_with(view.camera.text + "\n");
      });
      EXPECT_TRUE(cameraTooltip) << "the camera chip's tooltip starts with its whole text";

      RenderedImage image;
      renderWidget(main, image);
      const std::filesystem::path file = folder / (shot + ".png");
      ASSERT_TRUE(image.savePNG(file.string())) << file;
      std::cout << "screenshot: " << file.string() << " (" << main.get_width() << " px wide)" << std::endl;
      window.reset();
      drainMainContext();
    }
  }
}

// At the window's narrowest, in both languages, a banner with buttons keeps its words readable: each
// text gets at least the room it asks for and a readable width (or its whole line), never a sliver
// beside the buttons (two buttons left a Japanese message one character a line), and no button or
// text is shortened or reaches past the window's edge.
TEST_F(WindowFixture, AtTheNarrowestWindowABannerKeepsItsTextsReadable) {
  KanvelTheme::install();
  const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
  std::filesystem::create_directories(folder);
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    preferences->setLanguage(language);
    preferences->useModeRaw = std::string("avatarStudio");
    preferences->showBlendshapePanel = false;
    // Both banners have a message and a detail, which makes the four texts counted at the end. The
    // second also has a command to copy and a path without spaces, which is hard to break into
    // lines.
    const std::vector<BannerView> banners = {
        {BannerVariant::vcamNotInstalled, L10n::t("banner.vcam.not_installed"), L10n::t("settings.vcam.service_unreachable"), false, ""},
        {BannerVariant::faceEngineRefused, L10n::t("settings.tracking.face_engine_refused"),
         "/home/performer/projects/kanvel/build/lib/kanvel/libkanvel-facekit.so", false, "", "chmod go-w /home/performer"},
    };
    Gtk::Widget* strip = nullptr;
    MainWindow::Content extra;
    extra.makeBanners = [&]() -> Gtk::Widget* {
      auto* made = Gtk::make_managed<BannerStrip>([](BannerStrip::Action) {});
      made->show(banners, false);
      strip = made;
      return made;
    };
    MainWindow& main = open(extra);
    main.set_default_size(100, 100);
    main.present();
    for (int i = 0; i < 300 && !main.get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    drainMainContext();
    const std::string shot = std::string("banners-narrowest-") + (language == AppLanguage::japanese ? "ja" : "en");
    SCOPED_TRACE(shot);
    int minimum = 0, natural = 0, ignored = 0;
    main.get_child()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_EQ(main.get_width(), minimum) << "the window at its minimum width";
    ASSERT_NE(strip, nullptr);

    std::vector<Gtk::Widget*> widgets;
    collect(*strip, widgets);
    int texts = 0;
    const int kReadable = 200;  // some fifteen Japanese characters of the caption font
    for (Gtk::Widget* widget : widgets) {
      auto* label = dynamic_cast<Gtk::Label*>(widget);
      const bool control = dynamic_cast<Gtk::Button*>(widget) != nullptr;
      // Looks at labels and buttons only, and of these at the ones that are visible and mapped.
      if ((!label && !control) || !widget->is_drawable()) continue;
      if (label && dynamic_cast<Gtk::Button*>(widget->get_parent())) continue;  // a button's own label
      const std::string name = label ? std::string(label->get_text()) : std::string(dynamic_cast<Gtk::Button*>(widget)->get_label());
      const Gtk::Allocation given = widget->get_allocation();
      widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
      // The measured minimum includes the margins and the allocation does not, so they are taken
      // off first: a minimum of 110 with margins of 5 on both sides requires 100.
      EXPECT_GE(given.get_width(), minimum - widget->get_margin_start() - widget->get_margin_end()) << name;
      graphene_rect_t bounds;
      ASSERT_TRUE(gtk_widget_compute_bounds(widget->gobj(), GTK_WIDGET(main.gobj()), &bounds)) << name;
      // Compared in window coordinates, with half a point for rounding.
      EXPECT_LE(bounds.origin.x + bounds.size.width, main.get_width() + 0.5) << name << " reaches past the window's edge";
      if (!label) continue;
      ++texts;
      EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()))) << name;
      // A short text needs just its natural width, say 120. One that would take 900 on a single
      // line needs 200 and may wrap.
      EXPECT_GE(given.get_width(), std::min(natural, kReadable)) << name << ": a sliver of the banner";
      // The height is asked for the width actually given, as the number of lines depends on it.
      // The call overwrites minimum and natural, so it has to follow the width checks.
      widget->measure(Gtk::Orientation::VERTICAL, given.get_width(), minimum, natural, ignored, ignored);
      EXPECT_GE(given.get_height(), minimum) << name;
    }
    // Guards the loop itself: if the labels were hidden or skipped, its checks would pass without
    // having looked at anything.
    EXPECT_EQ(texts, 4);

    RenderedImage image;
    renderWidget(main, image);
    const std::filesystem::path file = folder / (shot + ".png");
    ASSERT_TRUE(image.savePNG(file.string())) << file;
    std::cout << "screenshot: " << file.string() << " (" << main.get_width() << " px wide)" << std::endl;
    window.reset();
    drainMainContext();
  }
}

// At the window's default 1024 px every chip reads whole, in both languages and both use modes: no
// label of the bar is shortened or narrower than its text, and none is cut off by the bar's edge
// (the bar takes a second line instead). In Dudadu Zivode the tracking summary changes several times
// a minute: no chip moves or changes width for it, and the bar keeps its height. Screenshots are
// named in the log.
TEST_F(WindowFixture, AtTheDefaultWidthEveryChipReadsWholeAndStaysPut) {
  KanvelTheme::install();
  const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
  std::filesystem::create_directories(folder);
  // set fills in what differs from case to case; the camera's name and size are the same in all of
  // them.
  struct Case {
    const char* name;
    bool avatarStudio;
    std::function<void(StatusBarInputs&)> set;
  };
  // The broadcast case has the longest endpoint, 21 characters with its port against 15 in the
  // first case, so it asks the most room of the output chip.
  const Case cases[] = {
      {"vmc-sending", false, [](StatusBarInputs& in) { in.outputProtocolRaw = "vmc", in.vmcSending = true, in.vmcEndpoint = "127.0.0.1:39539"; }},
      {"vts-off", false, [](StatusBarInputs& in) { in.outputProtocolRaw = "vts"; }},
      {"vts-connecting", false, [](StatusBarInputs& in) {
         in.outputProtocolRaw = "vts", in.vtsStatus = VTubeStudioStatusKind::connecting, in.vtsEndpoint = "127.0.0.1:8001";
       }},
      {"ifacial-broadcast", false, [](StatusBarInputs& in) {
         in.outputProtocolRaw = "ifacial", in.ifacialSending = true, in.ifacialEndpoint = "255.255.255.255:49983";
       }},
      {"avatar-virtual-camera", true, [](StatusBarInputs& in) { in.avatarDestinationRaw = "virtualCamera"; }},
      {"avatar-frame-sharing", true, [](StatusBarInputs& in) { in.avatarDestinationRaw = "syphon"; }},
  };
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    for (const Case& c : cases) {
      const std::string shot = std::string("status-bar-1024-") + c.name + (language == AppLanguage::japanese ? "-ja" : "-en");
      SCOPED_TRACE(shot);
      preferences->setLanguage(language);
      preferences->useModeRaw = std::string(c.avatarStudio ? "avatarStudio" : "faceLink");
      StatusBarInputs in;
      in.useModeRaw = preferences->useModeRaw.get();
      in.cameraDeviceName = "Sample clip";
      in.cameraWidth = 720;
      in.cameraHeight = 528;
      c.set(in);
      const StatusBarView view = presentStatusBar(in);
      StatusBarWidget* bar = nullptr;
      MainWindow::Content extra;
      extra.makeStatusBar = [&]() -> Gtk::Widget* {
        bar = Gtk::make_managed<StatusBarWidget>(StatusBarWidget::Actions{});
        bar->show(view);
        bar->showLive({"tracking.active", StatusColor::success, "a11y.facekit.ready", ""},
                      {" 24", " --", c.avatarStudio ? " 30" : " --", "", false});
        return bar;
      };
      extra.makeBanners = []() -> Gtk::Widget* { return Gtk::make_managed<Gtk::Box>(); };
      MainWindow& main = open(extra);
      main.set_default_size(1024, 640);
      main.present();
      for (int i = 0; i < 300 && main.get_width() < 1000; ++i) g_main_context_iteration(nullptr, TRUE);
      drainMainContext();
      ASSERT_EQ(main.get_width(), 1024);

      // Used after opening and again after each change of the summary. The labels are collected
      // each time, so labels replaced by showLive are seen too.
      auto checkWhole = [&] {
        std::vector<Gtk::Label*> labels;
        collect(*bar, labels);
        for (Gtk::Label* label : labels) {
          // An empty label has no text that could be cut, and one that is not drawable takes no
          // part in the layout.
          if (!label->is_drawable() || label->get_text().empty()) continue;
          const std::string text = label->get_text();
          EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()))) << text;
          int minimum = 0, natural = 0, ignored = 0;
          label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
          EXPECT_GE(label->get_width(), natural) << text;
          graphene_rect_t bounds;
          ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(label->gobj()), GTK_WIDGET(bar->gobj()), &bounds)) << text;
          // Both edges of the bar are checked, since a row that is too wide could also run out on
          // the left.
          EXPECT_GE(bounds.origin.x, 0) << text;
          EXPECT_LE(bounds.origin.x + bounds.size.width, bar->get_width() + 0.5) << text << " runs past the bar's edge";
        }
      };
      checkWhole();

      std::vector<Gtk::Button*> buttons;
      collect(*bar, buttons);
      ASSERT_GE(buttons.size(), 2u);
      // In tree order the use-mode button comes first and the camera chip second. A button added
      // before them would shift this index.
      Gtk::Button* cameraChip = buttons[1];
      const int height = bar->get_height();
      const int cameraX = cameraChip->get_allocation().get_x();
      const int cameraWidth = cameraChip->get_width();
      // The reference values were taken with tracking.active. Going through every summary key
      // shows whether a longer or shorter text in that cell moves its neighbours or adds a line to
      // the bar.
      for (const char* key : trackingSummaryKeys()) {
        bar->showLive({key, StatusColor::warning, "a11y.facekit.ready", ""}, {" 24", " --", " 30", "", false});
        // Gives the new text a chance to be laid out; read at once, the old sizes could still
        // stand and the comparison would prove nothing.
        for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
        drainMainContext();
        EXPECT_EQ(cameraChip->get_width(), cameraWidth) << key;
        EXPECT_EQ(cameraChip->get_allocation().get_x(), cameraX) << key;
        EXPECT_EQ(bar->get_height(), height) << key << ": the bar changed its number of lines";
        checkWhole();
      }

      // A widget changed since the last frame has nothing to draw until the next one.
      RenderedImage image;
      // The pictures made here are thrown away. The loop only waits, for at most 100 attempts,
      // until rendering yields a texture, and the picture that is saved comes from the render
      // after it.
      for (int i = 0; i < 100; ++i) {
        RenderedImage attempt;
        renderWidget(main, attempt);
        if (attempt.texture) break;
        g_main_context_iteration(nullptr, TRUE);
      }
      renderWidget(main, image);
      const std::filesystem::path file = folder / (shot + ".png");
      ASSERT_TRUE(image.savePNG(file.string())) << file;
      std::cout << "screenshot: " << file.string() << std::endl;
      window.reset();
      drainMainContext();
    }
  }
}

// The bar's fixed items are rebuilt only for a new view; a repeated sample touches no widget.
TEST(StatusBarWidget, RebuildsOnlyForAChangedView) {
  // Called for its effect alone: there is no fixture here, and widgets need GTK to be initialised
  // first.
  gtkTestApplication();
  std::vector<ProtocolAction> actions;
  StatusBarWidget::Actions callbacks;
  callbacks.protocol = [&actions](ProtocolAction action) { actions.push_back(action); };
  StatusBarWidget bar(callbacks);
  StatusBarView view;
  view.useModeText = "Face Link";
  view.camera = {"Cam", "camera-web-symbolic", "settings.camera.open_help", {}};
  view.output = OutputChip{"VMC: off", StatusColor::gray, {}};
  view.control = ProtocolControl{"button.vmc.start", "help.vmc.toggle", StatusColor::accent, true, ProtocolAction::toggleVMC};
  // The use-mode button, the first of the bar's items.
  std::function<Gtk::Widget*(Gtk::Widget&)> firstButton = [&](Gtk::Widget& w) -> Gtk::Widget* {
    if (dynamic_cast<Gtk::Button*>(&w)) return &w;
    for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) {
      if (Gtk::Widget* found = firstButton(*c)) return found;
    }
    return nullptr;
  };
  bar.show(view);
  Gtk::Widget* firstItem = firstButton(bar);
  ASSERT_NE(firstItem, nullptr);
  bar.show(view);
  EXPECT_EQ(firstButton(bar), firstItem) << "same view, same widgets";
  view.camera.text = "Cam 2";
  bar.show(view);
  // Only the camera's text changed, yet the use-mode button is a new object too. Pointers to the
  // bar's items therefore do not survive a show with a different view.
  EXPECT_NE(firstButton(bar), firstItem);

  std::vector<Gtk::Button*> buttons;
  std::function<void(Gtk::Widget&)> collectButtons = [&](Gtk::Widget& w) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w)) buttons.push_back(b);
    for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) collectButtons(*c);
  };
  collectButtons(bar);
  auto control = std::find_if(buttons.begin(), buttons.end(), [](Gtk::Button* b) { return b->get_label() == Glib::ustring(L10n::t("button.vmc.start")); });
  ASSERT_NE(control, buttons.end());
  g_signal_emit_by_name((*control)->gobj(), "clicked");
  // One click gives one action, and it is the one that the view's control carries.
  EXPECT_EQ(actions, (std::vector<ProtocolAction>{ProtocolAction::toggleVMC}));

  view.control = ProtocolControl{"button.vts.disconnect", "help.vts.connect", StatusColor::danger, false, ProtocolAction::none};
  bar.show(view);
  // The pointers collected before belong to widgets that the new view has replaced, so the list is
  // emptied and filled again.
  buttons.clear();
  collectButtons(bar);
  control = std::find_if(buttons.begin(), buttons.end(), [](Gtk::Button* b) { return b->get_label() == Glib::ustring(L10n::t("button.vts.disconnect")); });
  ASSERT_NE(control, buttons.end());
  // The view's false makes the button insensitive, but it stays in the bar under its label.
  EXPECT_FALSE((*control)->get_sensitive()) << "no second connection while one is under way";
}

// Without the landmarker library the hand cell carries why, and where the library is looked for,
// as its help; where hand tracking is asked for it is marked with a warning. In both languages.
TEST(StatusBarWidget, TheHandCellSaysWhyHandsCannotBeTracked) {
  gtkTestApplication();
  KanvelTheme::install();
  const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
  std::filesystem::create_directories(folder);
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    // Composed inside the loop because it has to be in the language just set. The same string goes
    // into the meter and is then searched for as a tooltip.
    const std::string note = handTrackingUnavailableText(HandTrackingUnavailability{
        "MediaPipe library unavailable: not found",
        {"/usr/local/lib/kanvel", "/usr/local/share/kanvel", "/usr/local/share/kanvel/MediaPipe"},
        std::nullopt});
    Gtk::Window window;
    window.set_default_size(900, -1);
    auto* bar = Gtk::make_managed<StatusBarWidget>(StatusBarWidget::Actions{});
    StatusBarView view;
    view.useModeText = L10n::t("use_mode.avatar_studio");
    view.useModeIcon = "camera-web-symbolic";
    view.camera = {"HD Webcam \u00B7 1280\u00D7720", "camera-web-symbolic", "settings.camera.open_help", {}};
    bar->show(view);
    bar->showLive({"tracking.active", StatusColor::success, "a11y.facekit.ready", ""},
                  presentFpsMeter({30, 0, 60, true, true, note}));
    window.set_child(*bar);
    window.present();
    // The window asks for 900 points; a bar wider than 800 shows that the layout has taken place.
    for (int i = 0; i < 300 && bar->get_width() < 800; ++i) g_main_context_iteration(nullptr, TRUE);
    drainMainContext();
    Gtk::Widget* cell = nullptr;
    Gtk::Image* warning = nullptr;
    // Finds both widgets in one walk: the cell by a tooltip equal to the note, the warning by its
    // icon name. The last match of each is kept.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (w.get_has_tooltip() && gtkstyle::tooltipOf(w) == note) cell = &w;
      if (auto* image = dynamic_cast<Gtk::Image*>(&w); image && image->get_icon_name() == "dialog-warning-symbolic") warning = image;
      for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(*bar);
    ASSERT_NE(cell, nullptr) << "the hand cell's help is the reason";
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->is_drawable());
    RenderedImage image;
    renderWidget(*bar, image);
    const std::filesystem::path file = folder / (std::string("status-bar-hand-unavailable-") + language + ".png");
    ASSERT_TRUE(image.savePNG(file.string())) << file;
    std::cout << "screenshot: " << file.string() << std::endl;
    // Takes the bar out before the window, a local of this pass, ends.
    window.unset_child();
  }
  // The override applies to L10n as a whole. Left in place, it would have the following tests run
  // in Japanese, the last language of the loop.
  L10n::setOverrideLocale(std::nullopt);
}

// A button for a page Linux does not have explains itself in the banner instead of doing nothing.
TEST(BannerStrip, PlatformPagesWithoutLinuxCounterpartSaySo) {
  gtkTestApplication();
  std::vector<BannerStrip::Action> acted;
  BannerStrip strip([&acted](BannerStrip::Action action) { acted.push_back(action); });
  const std::vector<BannerView> banners{{BannerVariant::cameraPermission, L10n::t("banner.camera_denied"), "", false, ""}};
  strip.show(banners, false);
  // Searches the strip at each call, because show() and clicks can change what it holds. Null when
  // no button has the text.
  auto buttonLabelled = [&strip](const std::string& text) -> Gtk::Button* {
    Gtk::Button* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_label() == Glib::ustring(text)) found = b;
      for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(strip);
    return found;
  };
  auto labelShown = [&strip](const std::string& text) {
    bool found = false;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_text() == Glib::ustring(text)) found = true;
      for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(strip);
    return found;
  };
  // The explanation must be absent at first, or finding it after the click would prove nothing.
  ASSERT_FALSE(labelShown(L10n::t("banner.no_privacy_page")));
  g_signal_emit_by_name(buttonLabelled(L10n::t("button.open_privacy"))->gobj(), "clicked");
  drainMainContext();
  EXPECT_TRUE(labelShown(L10n::t("banner.no_privacy_page")));
  // The strip deals with the privacy button by itself and reports nothing. Retry, in contrast, is
  // passed on to the owner as retryCamera.
  EXPECT_TRUE(acted.empty());
  g_signal_emit_by_name(buttonLabelled(L10n::t("button.retry"))->gobj(), "clicked");
  drainMainContext();
  EXPECT_EQ(acted, (std::vector<BannerStrip::Action>{BannerStrip::Action::retryCamera}));

  // The install button is disabled while an installation runs.
  strip.show({{BannerVariant::vcamNotInstalled, L10n::t("banner.vcam.not_installed"), "", false, ""}}, true);
  EXPECT_FALSE(buttonLabelled(L10n::t("settings.vcam.install"))->get_sensitive());
  // The list is the same as before and only the flag differs, so the strip has to react to the
  // flag and not just to changed banners.
  strip.show({{BannerVariant::vcamNotInstalled, L10n::t("banner.vcam.not_installed"), "", false, ""}}, false);
  EXPECT_TRUE(buttonLabelled(L10n::t("settings.vcam.install"))->get_sensitive());
}

// The refusal's command goes to the clipboard as it stands, and the button says it did; the
// VTube Studio failure has a close button, the only banner that has one.
TEST(BannerStrip, TheRefusalCopiesItsCommandAndTheFailureCloses) {
  gtkTestApplication();
  std::vector<BannerStrip::Action> acted;
  BannerStrip strip([&acted](BannerStrip::Action action) { acted.push_back(action); });
  Gtk::Window window;
  window.set_child(strip);
  window.present();
  drainMainContext();
  BannerView refusal{BannerVariant::faceEngineRefused, L10n::t("settings.tracking.face_engine_refused"), "why", false, ""};
  // The quotes and the space in the path would reveal a copy that quotes again or drops something.
  refusal.command = "chmod go-w '/srv/a folder'";
  BannerView failure{BannerVariant::vtsError, "Could not connect", "", false, ""};
  // Set on the failure alone, which is why a single close button is expected below.
  failure.closable = true;
  strip.show({refusal, failure}, false);
  std::vector<Gtk::Button*> buttons;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w)) buttons.push_back(b);
    for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
  };
  walk(strip);
  auto labelled = [&buttons](const std::string& text) -> Gtk::Button* {
    for (Gtk::Button* b : buttons) {
      if (b->get_label() == Glib::ustring(text)) return b;
    }
    return nullptr;
  };
  Gtk::Button* copy = labelled(L10n::t("settings.tracking.copy_command"));
  ASSERT_NE(copy, nullptr);
  g_signal_emit_by_name(copy->gobj(), "clicked");
  std::optional<std::string> copied;
  // The read is asynchronous: the callback receives the address of copied and fills it when the
  // main loop runs it. A failed read yields null and is stored as an empty string, which ends the
  // wait and fails the comparison, while nullopt still means that no answer has come.
  gdk_clipboard_read_text_async(copy->get_clipboard()->gobj(), nullptr, [](GObject* source, GAsyncResult* result, gpointer data) {
    g_autofree char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
    *static_cast<std::optional<std::string>*>(data) = text ? text : "";
  }, &copied);
  for (int i = 0; i < 200 && !copied; ++i) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(copied, "chmod go-w '/srv/a folder'");
  // Asked of the pointer found before the click: the strip changes the label on the same button
  // and does not build a new one.
  EXPECT_EQ(copy->get_label(), Glib::ustring(L10n::t("banner.command_copied")));
  EXPECT_TRUE(acted.empty()) << "copying is the strip's own business";

  std::vector<Gtk::Button*> closers;
  for (Gtk::Button* b : buttons) {
    // The close button is recognised by its icon, not by a text.
    if (b->get_icon_name() == Glib::ustring("window-close-symbolic")) closers.push_back(b);
  }
  ASSERT_EQ(closers.size(), 1u);
  g_signal_emit_by_name(closers.front()->gobj(), "clicked");
  drainMainContext();
  EXPECT_EQ(acted, (std::vector<BannerStrip::Action>{BannerStrip::Action::dismissVTSError}));
  // The strip is a local and not managed by the window, so it is taken out before either of them
  // ends.
  window.unset_child();
}

// The bar's own items sit in rows that hold them by reference: the bar lets go of them before they
// end, so closing a window says nothing of widgets finalized with their children still in them.
TEST(StatusBarWidgetLifetime, ABarWithItsItemsEndsWithoutGTKComplaining) {
  // Declared outside the block, so it is still collecting while the window and the bar are
  // destroyed.
  kanvel::testing::GLibWarnings warnings;
  {
    // Created with new so that its end comes at a chosen point, followed by a run of the main loop
    // before the messages are read.
    auto* window = new Gtk::Window();
    auto* bar = Gtk::make_managed<StatusBarWidget>(StatusBarWidget::Actions{});
    StatusBarView view;
    view.useModeText = "Face Link";
    view.output = OutputChip{"VMC: sending to 127.0.0.1:39539", StatusColor::success, {}};
    view.control = ProtocolControl{"button.vmc.stop", "help.vmc.stop", StatusColor::danger, true, ProtocolAction::toggleVMC};
    bar->show(view);
    window->set_child(*bar);
    window->present();
    // Works through everything pending and stops when nothing is left, without blocking, so the
    // bar has been laid out before it is closed.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // destroy() lets GTK give up the toplevel and delete ends the C++ object. The loop after them
    // runs what was queued by that, so complaints that come late are counted too.
    window->destroy();
    delete window;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // front() is evaluated only when the expectation fails, and then there is at least one message
  // to show.
  EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}
