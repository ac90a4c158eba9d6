// Every text of the main window reads against what is drawn under it, in the light and the dark
// style: at least 4.5:1 (WCAG's rule for body text). The stage's toolbar once drew #080808 on
// #262629 (1.3:1). A process of its own: the style, once forced dark, stays so for the process.
#include "GtkTestApplication.h"
#include "editors/emotion/EmotionPatternPanel.h"
#include "editors/mapping/ExpressionMappingPanel.h"
#include "ShellFakes.h"
#include "platform/files/AppPaths.h"
#include "platform/time/GLibClock.h"
#include "settings/L10n.h"
#include "shell/BannerStrip.h"
#include "shell/CameraStageView.h"
#include "shell/KanvelTheme.h"
#include "shell/MainWindow.h"
#include "shell/RotatedTitle.h"
#include "shell/SidePanelDiagnosticsHost.h"
#include "shell/StatusBarWidget.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "tracking/camera/FakeCaptureBackend.h"

#include <adwaita.h>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// Compared with "at least", so a text at exactly 4.5 passes.
constexpr double kLeast = 4.5;

// One view for each banner state the strip is measured with, so that their texts are all on screen
// in the same window. The list is built anew on each call, and L10n::t looks the words up at that
// moment.
std::vector<BannerView> everyBanner() {
  BannerView refused{BannerVariant::faceEngineRefused, L10n::t("settings.tracking.face_engine_refused"),
                     "kanvel did not open /srv/lib/kanvel/libkanvel-facekit.so: other users can change /srv.", false, ""};
  refused.command = "chmod go-w /srv";
  BannerView failure{BannerVariant::vtsError, "Could not connect to VTube Studio at 127.0.0.1:8001.", "", false, ""};
  failure.closable = true;
  return {
      {BannerVariant::moveToApplications, L10n::t("banner.move_to_applications"), "", false, ""},
      refused,
      {BannerVariant::cameraPermission, L10n::t("banner.camera_denied"), "", false, ""},
      {BannerVariant::cameraSourceProblem, L10n::t("banner.sample_clip_unreadable"), "no picture was decoded", false, ""},
      {BannerVariant::vtsWaiting, L10n::t("banner.vts.allow_plugin"), "", true, ""},
      failure,
      {BannerVariant::cameraIntrinsics, L10n::t("moge.estimating"), "", true, ""},
      {BannerVariant::vcamNotInstalled, L10n::t("banner.vcam.not_installed"), "activation refused", false, ""},
      {BannerVariant::vcamUnseen, L10n::t("banner.vcam.unseen"), "", false, ""},
  };
}

// The bar as face link mode shows it, with VMC sending. It is also the starting point for
// avatarStudio, where open() takes out the output and its control and puts an avatar output in
// their place.
StatusBarView faceLinkBar() {
  StatusBarView bar;
  bar.useModeText = L10n::t("use_mode.face_link");
  bar.useModeIcon = "network-wireless-symbolic";
  bar.camera = {"Sample clip \u00B7 720\u00D7528 \u00B7 " + L10n::t("settings.camera.selection_manual"), "camera-web-symbolic",
                "settings.camera.open_help", {}};
  bar.output = OutputChip{L10n::t("output.vmc.on", "127.0.0.1:39539"), StatusColor::success, {}};
  bar.control = ProtocolControl{"button.vmc.stop", "help.vmc.toggle", StatusColor::danger, true, ProtocolAction::toggleVMC};
  return bar;
}

// Holds the models a main window needs and rebuilds the window for each combination under test:
// open() builds and shows it, then expectReadable() measures what it shows. The models outlive
// each window, so what fillEditors() puts in them is still there for the windows opened later.
// FakeRuntimeControls is a base, so its members exist before the fixture's own initialisers run.
class StyleContrast : public ::testing::Test, public FakeRuntimeControls {
 protected:
  StyleContrast() {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so p.json
    // is complete before the domain "p" is made on the same folder.
    std::ofstream(dir / "p.json") << nlohmann::json{{"onboarding.acceptedPrivateAPI", true}, {"app.language", "en"},
                                                    {"preview.showBlendshapePanel", true}, {"preview.showDiagnostics", true}}
                                         .dump();
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<FakeAvatarSelection>());
    KanvelTheme::install();
  }
  ~StyleContrast() override {
    // The window holds references to the preferences, store and session, so it goes first;
    // draining then lets work it left in the main loop run while those still exist.
    window.reset();
    drainMainContext();
  }

  // Which editor fills the side panel. Without one, open() puts a plain label there and shows the
  // banners and diagnostics instead.
  enum class Editor { mapping, emotion };

  // The main window as the application builds it, in `mode`, its panel open (with `editor`) or closed.
  // Every banner shows unless `editor` is to have the room.
  MainWindow& open(const std::string& mode, bool panel, std::optional<Editor> editor = std::nullopt) {
    // The previous window is gone before the settings below change, so it never reacts to values
    // meant for the next one.
    window.reset();
    drainMainContext();
    // The mode is kept twice: in the preferences the window is given, and in the setting the
    // emotion panel reads, which lives in another domain. Both must agree.
    preferences->useModeRaw = mode;
    useMode.set(mode);
    preferences->outputProtocolRaw = std::string("vmc");
    preferences->visualizationModeRaw = std::string("Both");
    preferences->showBlendshapePanel = panel;
    MainWindow::Content content;
    // The factories copy the mode rather than refer to it, so they do not depend on how long
    // open()'s argument lives.
    content.makeStage = [this, mode]() -> Gtk::Widget* {
      const CameraStageView::Folders folders{dir / "user", files::resourcesDirectory() / "WebVRM"};
      auto* stage = Gtk::make_managed<CameraStageView>(*preferences, *camera, mode == "avatarStudio" ? StageMode::pip : StageMode::cameraOnly,
                                                       CameraStageView::Environment{time::GLibClock::shared()}, folders);
      stage->setOpenVRoidHub([] {});
      return stage;
    };
    content.makeStatusBar = [mode]() -> Gtk::Widget* {
      auto* bar = Gtk::make_managed<StatusBarWidget>(StatusBarWidget::Actions{});
      StatusBarView view = faceLinkBar();
      if (mode == "avatarStudio") {
        view.useModeText = L10n::t("use_mode.avatar_studio");
        view.output.reset();
        view.control.reset();
        view.avatarOutput = StatusChip{L10n::t("avatar.destination.none"), "view-reveal-symbolic", "settings.avatar_output.open_help", {}};
        view.showsVrmRenderFps = true;
      }
      // The live values include a hand cell with no rate but a reason, marked as a warning, so
      // that look is measured too.
      bar->show(view);
      bar->showLive(TrackingSummaryView{"tracking.active", StatusColor::success, "a11y.facekit.ready", ""},
                    FpsMeterView{" 24", " --", " 30", "Hand tracking cannot run here.", true});
      return bar;
    };
    content.makeBanners = [banners = !editor]() -> Gtk::Widget* {
      auto* strip = Gtk::make_managed<BannerStrip>([](BannerStrip::Action) {});
      strip->show(banners ? everyBanner() : std::vector<BannerView>{}, false);
      return strip;
    };
    // Set before the window is built below, so that it starts with the diagnostics already on or
    // off.
    preferences->showDiagnostics = !editor;
    content.makeDiagnostics = [this]() -> Gtk::Widget* { return Gtk::make_managed<SidePanelDiagnosticsHost>(store, nullptr); };
    content.makeSidePanelEditor = [this, editor]() -> Gtk::Widget* {
      if (!editor) return Gtk::make_managed<Gtk::Label>(L10n::t("expression.mapping.empty"));
      if (*editor == Editor::emotion) {
        return Gtk::make_managed<EmotionPatternPanel>(*emotionPatterns, session, useMode, store, clock);
      }
      return Gtk::make_managed<ExpressionMappingPanel>(ExpressionMappingPanel::Models{*mapping, expressions, session, store, clock},
                                                       nullptr, false);
    };
    window = std::make_unique<MainWindow>(
        application,
        MainWindowRuntime::Ports{*preferences, mounts, session, ifacial, vmc, vts, video, clock, focus, [] {}, [] {},
                                 [](bool) { return DebugDumpOutcome{}; }, [](const std::string&) -> std::optional<FolderNotShown> { return std::nullopt; }},
        std::move(content));
    window->set_default_size(1280, 900);
    window->present();
    // Each turn may block until something happens; the limit of 300 ends the wait for a window
    // that is never mapped.
    for (int i = 0; i < 300 && !window->get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
    // The stage ticks on the real clock: on a loaded machine a frame of this window outlasts a
    // tick, so the main loop never runs dry. What is pending is run a bounded number of turns.
    for (int i = 0; i < 400 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    waitForFrame(*window);
    return *window;
  }

  void expectReadable(const std::string& where) {
    const auto texts = textContrasts(*window, [](Gtk::Widget& w) { return dynamic_cast<RotatedTitle*>(&w) != nullptr; });
    // With no texts the loop below would check nothing and pass, so 21 is the fewest accepted. A
    // failure here does not stop the method: the screenshot is still made.
    EXPECT_GT(texts.size(), 20u) << where << ": the window drew almost no text";
    for (const TextContrast& text : texts) {
      EXPECT_GE(text.ratio, kLeast) << where << ": \"" << text.text << "\" " << text.colours << " (" << text.ratio << ":1) "
                                    << text.classes;
    }
    // One picture for each combination, such as contrast-dark-faceLink-panel.png, under the
    // working directory. A picture that cannot be saved is only left unannounced; it does not fail
    // the test.
    const std::filesystem::path file = std::filesystem::current_path() / "screenshots" / ("contrast-" + where + ".png");
    std::filesystem::create_directories(file.parent_path());
    RenderedImage image;
    renderWidget(*window, image);
    if (image.savePNG(file.string())) std::cout << "screenshot: " << file.string() << std::endl;
  }

  // The editors with something to show: channels, one expanded and edited; rules, one expanded.
  void fillEditors() {
    TrackingSnapshot snapshot;
    snapshot.blendshapes = {{"jawOpen", 0.4f}, {"eyeBlink_L", 0.1f}, {"browDown_L", 0.2f}};
    store.write(snapshot);
    // The state goes into the shared session, not into a panel, because each open() builds its
    // panels anew.
    session.expressionExpandedRegions = std::set<BlendshapeRegion>{BlendshapeRegion::jaw, BlendshapeRegion::eyes};
    session.expressionExpandedIDs = std::set<std::string>{"jawOpen"};
    emotionPatterns->applyModelExpressions({"Joy", "Angry", "Sorrow"});
    // The rule's id is read after the model's expressions are applied, so it comes from the
    // profile the panel will show. front() needs the profile to have at least one rule.
    session.emotionExpandedRuleIDs = std::set<std::string>{emotionPatterns->profile().rules.front().id};
  }

  const Glib::RefPtr<Gtk::Application>& application = gtkTestApplication();
  // Declared ahead of the domains and controllers that keep files in it: members are destroyed in
  // reverse order, so the folder outlives them.
  TempDir dir;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
  platform::DefaultsDomain editorDefaults{"e", dir.path()};
  StoredSetting<std::string> useMode{editorDefaults, "app.useMode", "faceLink"};
  std::shared_ptr<CameraCapture> camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());
  PanelLiveMeterStore store;
  PipelineMounts mounts{PipelineMounts::Build()};
  SidePanelSessionState session;
  std::unique_ptr<ExpressionMappingController> mapping =
      std::make_unique<ExpressionMappingController>(ExpressionMappingProfileStore(dir / "mappings"), clock);
  VRMExpressionCapability expressions;
  std::unique_ptr<EmotionPatternController> emotionPatterns =
      std::make_unique<EmotionPatternController>(dir / "kanvel-emotion-pattern.json", clock);
  // Declared last, after the members it is built from.
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// Sixteen windows in all: for each of the two styles, two modes with the panel open and closed,
// then the same two modes with each of the two editors.
TEST_F(StyleContrast, EveryTextOfTheMainWindowReadsInTheLightAndTheDarkStyle) {
  for (const AdwColorScheme scheme : {ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
    // Set before open(), so each window is built and drawn in the style it is measured in.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
    const std::string style = scheme == ADW_COLOR_SCHEME_FORCE_DARK ? "dark" : "light";
    for (const char* mode : {"faceLink", "avatarStudio"}) {
      for (const bool panel : {true, false}) {
        open(mode, panel);
        expectReadable(style + "-" + mode + (panel ? "-panel" : "-handle"));
      }
    }
    // Needed only from here on: the windows above have a plain label where the editor would be.
    fillEditors();
    for (const char* mode : {"faceLink", "avatarStudio"}) {
      open(mode, true, Editor::mapping);
      expectReadable(style + "-" + mode + "-expression-mapping");
      open(mode, true, Editor::emotion);
      expectReadable(style + "-" + mode + "-emotion-patterns");
    }
  }
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}
