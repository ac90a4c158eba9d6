#include "app/KanvelApp.h"
#include "shell/TrackingDebugDump.h"
#include "pipeline/ExpressionRemapper.h"

#include "kanvel/BuildInfo.h"
#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/EarlierUserData.h"
#include "platform/gtkrenderer/RendererChoice.h"
#include "platform/desktop/OpenInDefaultApplication.h"
#include "platform/log/Log.h"
#include "preferences/AboutView.h"
#include "preferences/ModeWizardView.h"
#include "preferences/FaceTrackerCameraTarget.h"
#include "preferences/SettingsWindow.h"
#include "app/HelpPage.h"
#include "app/PrimaryInstanceProbe.h"
#include "app/StartFailureAlert.h"
#include "settings/CrashReporting.h"
#include "settings/L10n.h"
#include "shell/AppMenuModel.h"
#include "shell/AppMenus.h"
#include "shell/AppPostLaunchCoordinator.h"
#include "shell/KanvelTheme.h"
#include "platform/capture/GStreamerCaptureBackend.h"
#include "shell/CameraStageView.h"
#include "editors/emotion/EmotionPatternPanel.h"
#include "editors/mapping/MappingSidePanelEditor.h"
#include "shell/RenderCache.h"
#include "shell/MainWindowBanners.h"
#include "shell/MainStatusBar.h"
#include "shell/VTubeStudioStatus.h"
#include "shell/ActiveEmotionHUD.h"
#include "shell/CameraTrackingOverlays.h"
#include "shell/SidePanelDiagnosticsHost.h"
#include "updates/ForcedUpdateBanner.h"
#include "updates/ForcedUpdateSheet.h"
#include "shell/LicensesView.h"
#include "shell/PipelineHost.h"
#include "shell/SidePanelRules.h"
#include "shell/MainWindow.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "stage/AvatarFilesRecovery.h"
#include "stage/web/WebViewStorage.h"
#include "stage/VRMAssetStore.h"
#include "video/VirtualCameraManager.h"
#include "vroidhub/VRoidHubCallbackCenter.h"
#include "vroidhub/picker/VRoidHubPickerSheet.h"
#include "stage/AvatarAssetSelection.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>

namespace kanvel {
namespace {

// A healthy instance answers from its main loop in milliseconds; the bound leaves room for one
// whose loop a loaded machine holds up for a few seconds.
constexpr std::chrono::milliseconds kPrimaryAnswersWithin{8000};

// The shell's view of the VTube Studio plugin client.
class VTubeStudioClientControl : public VTubeStudioControl {
 public:
  explicit VTubeStudioClientControl(vts::VTubeStudioClient& client) : client_(client) {}
  VTubeStudioStatusKind statusKind() const override { return statusKindOf(client_.status()); }
  bool preferConnected() const override { return client_.preferConnected(); }
  void connect() override { client_.connect(); }
  void disconnect() override { client_.disconnect(); }
  void restoreConnection() override { client_.restoreConnection(); }
  void closeConnection() override { client_.closeConnection(); }
  void setAutoReconnect(bool enabled) override { client_.setAutoReconnect(enabled); }

 private:
  vts::VTubeStudioClient& client_;
};

// The shell's view of the process-wide video routing, made when the shell first asks for it.
class VirtualCameraRouting : public VideoRoutingControl {
 public:
  explicit VirtualCameraRouting(ProcessInstances& instances) : instances_(instances) {}
  void applyOutputRoute(OutputRoute route) override {
    instances_.virtualCamera().applyOutputRoute(static_cast<VirtualCameraManager::OutputRoute>(route));
  }
  void setMirrorOutput(bool mirror) override { instances_.virtualCamera().mirrorOutput = mirror; }
  void setCompositeTransparentOntoBlack(bool composite) override {
    instances_.virtualCamera().compositeTransparentOntoBlack = composite;
  }
  void refreshStatus(std::function<void()> done) override {
    // The next step reads the phase, so it runs once the extension's status has been applied.
    instances_.virtualCamera().refreshStatus(std::move(done));
  }
  void refreshNDIAvailability() override { instances_.ndi().refreshAvailability(); }

 private:
  ProcessInstances& instances_;
};

// KANVEL_SAMPLE_CLIP names another recording for the sample device, to try tracking on footage of
// one's own (hands, a second person) without a camera.
platform::capture::GStreamerCaptureBackend::Options captureOptions() {
  platform::capture::GStreamerCaptureBackend::Options options;
  if (const char* clip = std::getenv("KANVEL_SAMPLE_CLIP"); clip != nullptr && clip[0] == '/') options.sampleClipPath = clip;
  return options;
}

std::shared_ptr<FaceTrackerModel> makeFaceTracker(time::Clock& clock) {
  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = CameraCapture::create(platform::capture::GStreamerCaptureBackend::create(captureOptions()));
  return FaceTrackerModel::create(std::move(dependencies), clock);
}

static_assert(static_cast<int>(OutputRoute::syphon) == static_cast<int>(VirtualCameraManager::OutputRoute::syphon));

}  // namespace

KanvelApp::KanvelApp()
    : application_(Gtk::Application::create(build::kApplicationID, Gio::Application::Flags::HANDLES_OPEN)) {
  // Handlers catch what their own calls can throw; one that still lets an exception out is a fault of
  // ours, logged under our name with what was thrown (glibmm would print it and go on the same way).
  Glib::add_exception_handler([] {
    try {
      throw;
    } catch (const Glib::Error& error) {
      log::error("App", std::string("a signal handler let a Glib::Error out: ") + error.what());
    } catch (const std::exception& error) {
      log::error("App", std::string("a signal handler let an exception out: ") + error.what());
    } catch (...) {
      log::error("App", "a signal handler let an exception of unknown type out");
    }
  });
  application_->signal_startup().connect([this] { startup(); });
  application_->signal_activate().connect([this] { activate(); });
  // Windows still open at quit go the way a closed window goes, so outputs stop and sockets close.
  application_->signal_shutdown().connect([this] {
    menuConnections_.clear();  // no menu rebuilds past this point
    for (Gtk::Window* window : application_->get_windows()) {
      if (auto* main = dynamic_cast<MainWindow*>(window)) delete main;
    }
    settingsWindow_.reset();
    if (models_) models_->model->finish();
  });
  application_->signal_open().connect([this](const Gio::Application::type_vec_files& files, const Glib::ustring&) { open(files); });
  // Registered here, where GLib would register by itself a moment later, so that a start that cannot
  // register says why and fails. GLib's own "Failed to register" ended the start with status 0 and no
  // window: another kanvel holds the name but does not answer (one still quitting, or stuck).
  application_->signal_handle_local_options().connect(
      [this](const Glib::RefPtr<Glib::VariantDict>&) { return registerOrExplain(); }, false);
}

int KanvelApp::registerOrExplain() {
  constexpr int kContinue = -1;
  // Asked first, within a bound of our own: GLib's registration asks the same and waits the bus's
  // 25 s for an instance that will never answer.
  const PrimaryAnswer primary = askPrimaryInstance(build::kApplicationID, kPrimaryAnswersWithin);
  if (primary.kind == PrimaryAnswer::Kind::silent) return explainFailedStart(primary.reason);
  try {
    if (application_->register_application()) return kContinue;
  } catch (const Glib::Error& error) {
    return explainFailedStart(error.what());
  }
  return explainFailedStart("no reason given");
}

// Said on standard error for a terminal and in a window for a start from the desktop, where nothing
// else would show that the start ended.
int KanvelApp::explainFailedStart(const std::string& reason) {
  log::error("App", "could not register on the session bus: " + reason);
  std::fprintf(stderr, "kanvel: %s\n", L10n::t("app.register_failed", reason).c_str());
  StartFailureAlert::showAndWait(L10n::t("app.register_failed_title"), L10n::t("app.register_failed_body", reason));
  return EXIT_FAILURE;
}

KanvelApp::~KanvelApp() {
  menuConnections_.clear();
  signalSources_.clear();
}

int KanvelApp::run(int argc, char* argv[]) { return application_->run(argc, argv); }

bool KanvelApp::leavesWorkRunning() const { return models_ && models_->model->leavesWorkRunning(); }

AppPreferences& KanvelApp::preferences() {
  if (!preferences_) {
    platform::DefaultsDomain& defaults = platform::DefaultsDomain::standard();
    preferences_ = std::make_unique<AppPreferences>(
        defaults, std::make_shared<AvatarAssetSelection>(defaults, VRMAssetStore::standardUserDirectory(),
                                                         VRMAssetStore::standardWebVRMFolder()));
    preferences_->presentMainWindow = [this] { presentMainWindow(); };
  }
  return *preferences_;
}

vts::VTubeStudioClient& KanvelApp::vtsClient() {
  if (!vtsClient_) {
    vtsClient_ = std::make_unique<vts::VTubeStudioClient>(preferences().defaults(), KeychainSecretStore(), instances_.clock());
    // Custom parameters, the per-model mapping and its scan ride on the client's connection.
    vtsMapping_ = std::make_unique<vts::VTSMappingManager>(*vtsClient_, vts::VTSMappingProfileStore(), instances_.clock());
    vts_ = std::make_unique<VTubeStudioClientControl>(*vtsClient_);
  }
  return *vtsClient_;
}

VTubeStudioControl& KanvelApp::vts() {
  vtsClient();
  return *vts_;
}

IFacialMocapUDPSender& KanvelApp::ifacial() {
  if (!ifacial_) ifacial_ = std::make_unique<IFacialMocapUDPSender>(preferences().defaults());
  return *ifacial_;
}

VMCProtocolSender& KanvelApp::vmc() {
  if (!vmc_) vmc_ = std::make_unique<VMCProtocolSender>(preferences().defaults());
  return *vmc_;
}

AppUpdaterController& KanvelApp::updater() {
  if (!updater_) {
    updateFetcher_ = std::make_unique<updates::SoupHttpFetcher>();
    updateDialogs_ = std::make_unique<updates::GtkUpdateUserDriver>(
        [this] { return application_->get_active_window(); }, [](std::string_view key) { return L10n::t(key); });
    updater_ = std::make_unique<AppUpdaterController>(AppUpdaterController::Environment{
        preferences().defaults(), *updateFetcher_, *updateDialogs_, instances_.clock(), build::kBuildNumber});
  }
  return *updater_;
}

void KanvelApp::startup() {
  // Only the primary instance starts up, and it does so before anything is written. What an earlier
  // version kept among the installed resources moves first, before any store reads its folder.
  const files::EarlierDataMove moved = files::moveEarlierUserData(files::earlierDataDirectory(), files::dataDirectory());
  files::removeOwnStaleTemporaryFiles();
  {
    platform::DefaultsDomain& defaults = platform::DefaultsDomain::standard();
    VRMAssetStore models(defaults, VRMAssetStore::standardUserDirectory(), VRMAssetStore::standardWebVRMFolder());
    BackgroundAssetStore backgrounds(defaults, VRMAssetStore::standardUserDirectory());
    recoverAvatarFiles(models, backgrounds);
  }
  endOnTerminationSignals();
  chooseRenderer();
  models_ = std::make_unique<AppModels>(makeFaceTracker(instances_.clock()), instances_.clock());
  KanvelTheme::install();
  videoRouting_ = std::make_unique<VirtualCameraRouting>(instances_);
  tellEarlierDataMove(moved);
  menuCommands_ = std::make_unique<AppMenuCommands>(preferences(), vts(), ifacial(), vmc(), [this] { showSettingsWindow(); });
  instances_.vroidHubCallbacks().bringApplicationForward = [this] {
    for (Gtk::Window* window : application_->get_windows()) {
      if (window->get_visible()) window->present();
    }
  };
  installActions();
  rebuildMenus();
  application_->set_menubar(menus_.model());
  auto rebuild = [this](auto&&...) { rebuildMenus(); };
  menuConnections_.push_back(preferences().useModeRaw.signalChanged.connect(rebuild));
  menuConnections_.push_back(ifacial().signalChanged.connect(rebuild));
  menuConnections_.push_back(vmc().signalChanged.connect(rebuild));
  menuConnections_.push_back(vtsClient().signalStatusChanged().connect(rebuild));
  menuConnections_.push_back(preferences().languageRaw.signalChanged.connect(rebuild));
}

// Before the first window: without a GPU GTK's Cairo renderer draws the windows for a fraction of
// what its GL renderer costs (the stage's 30 frames a second cost the GL renderer about a core).
void KanvelApp::chooseRenderer() {
  namespace choice = platform::gtk_renderer;
  const choice::Decision decision = choice::chooseForDisplay(gdk_display_get_default());
  switch (decision.choice) {
    case choice::Choice::cairo:
      log::info("App", "GL is drawn in software (" + decision.glRenderer + "): windows use GTK's Cairo renderer");
      break;
    case choice::Choice::gl: log::info("App", "GL renderer: " + decision.glRenderer); break;
    case choice::Choice::noGL: log::info("App", "no GL: GTK draws with Cairo"); break;
    case choice::Choice::userChoice: log::info("App", "GSK_RENDERER is set: GTK's renderer is the user's choice"); break;
  }
}

// A session manager's SIGTERM or a terminal's Ctrl+C ends the application the way Quit does: the
// windows close, so outputs stop and the VTube Studio socket says goodbye, and settings are written.
// The work runs from the main loop, never inside the signal handler.
void KanvelApp::endOnTerminationSignals() {
  for (int signal : {SIGTERM, SIGINT}) {
    signalSources_.emplace_back(g_unix_signal_add(
        signal,
        [](gpointer self) {
          static_cast<KanvelApp*>(self)->application_->quit();
          return gboolean(G_SOURCE_CONTINUE);
        },
        this));
  }
}

// A move that failed, or found the data in both places, is told in the main window once; the log has
// every line. What moved cleanly needs no word.
void KanvelApp::tellEarlierDataMove(const files::EarlierDataMove& moved) {
  for (const files::EarlierDataFailure& failure : moved.failed) {
    preferences().storageNotice.tell(
        L10n::t("data.move.failed", failure.from.string(), files::dataDirectory().string(), failure.reason));
  }
  for (const std::string& kept : moved.keptBoth) preferences().storageNotice.tell(L10n::t("data.move.kept_both", kept));
}

void KanvelApp::activate() { presentMainWindow(); }

void KanvelApp::open(const Gio::Application::type_vec_files& files) {
  if (application_->get_windows().empty()) newMainWindow().present();
  for (const auto& file : files) handleURLLater(file->get_uri());
}

void KanvelApp::handleURLLater(const std::string& url) {
  // Handled on a later turn of the main loop, after the open request itself has returned.
  Glib::signal_idle().connect_once([this, url] { instances_.vroidHubCallbacks().handle(url); });
}

void KanvelApp::presentMainWindow() {
  for (Gtk::Window* window : application_->get_windows()) {
    if (dynamic_cast<MainWindow*>(window)) {
      window->present();
      return;
    }
  }
  newMainWindow().present();
}

MainWindowRuntime::Ports KanvelApp::runtimePorts(KeyWindowFocus& focus) {
  return MainWindowRuntime::Ports{
      preferences(), pipelineMounts_, models_->sidePanelSession, ifacial(), vmc(), vts(), *videoRouting_, instances_.clock(), focus,
      [this] { models_->model->applyTrackingPreferences(preferences()); },
      [this] { AppPostLaunchCoordinator::runAfterOnboarding(preferences(), updater(), instances_.crashReporting()); },
      [this](bool remapped) { return writeNativeDebugDump(remapped); },
      [](const std::string& folder) { return showDumpFolder(folder); }};
}

DebugDumpOutcome KanvelApp::writeNativeDebugDump(bool remapped) {
  TrackingSnapshot snapshot = models_->meterStore.latest();
  if (remapped) snapshot = ExpressionRemapper::apply(snapshot, models_->expressionMapping.profile());
  const time::WallTime now = instances_.clock().wallNow();
  auto folder = TrackingDebugDump::makeOutputDirectory(now);
  if (!folder) return DebugDumpOutcome{false, "", folder.error().message};
  auto written = TrackingDebugDump::writeNativeDump(snapshot, models_->model->handSnapshot.get(),
                                                    preferences().vrmMirrored.get(), std::nullopt, folder.value(), now);
  if (!written) return DebugDumpOutcome{false, "", written.error().message};
  return DebugDumpOutcome{true, folder.value().string(), ""};
}

MainWindow& KanvelApp::newMainWindow() {
  // The window replaces the focus port with its own; this one only fills the slot.
  class NoFocus : public KeyWindowFocus {
   public:
    bool isEditingText() const override { return false; }
    void resignFirstResponder() override {}
  };
  static NoFocus placeholder;
  MainWindow::Content content;
  content.makeStage = [this]() -> Gtk::Widget* {
    const StageMode mode = stageModeFor(preferences());
    auto* stage = Gtk::make_managed<CameraStageView>(
        preferences(), models_->model->camera(), mode,
        CameraStageView::Environment{instances_.clock(), models_.get(), VRMWebView::routingTo(instances_.virtualCamera()),
                                     instances_.webViewStorage().session()});
    if (mode == StageMode::cameraOnly) {
      stage->addStageOverlay(*Gtk::make_managed<CameraTrackingOverlays>([this] { return overlayFrame(); }, &instances_.clock()));
    } else {
      stage->addStageOverlay(*Gtk::make_managed<ActiveEmotionHUD>(models_->emotionPatterns, instances_.clock()));
    }
    stage->setOpenVRoidHub([this] { application_->activate_action("vroidhub"); });
    return stage;
  };
  content.makeStatusBar = [this]() -> Gtk::Widget* {
    auto* bar = Gtk::make_managed<MainStatusBar>(
        MainStatusBar::Models{preferences(), *models_->model, models_->meterStore, vtsClient(), ifacial(), vmc(), instances_.clock()},
        [this] { showSettingsWindow(); });
    return Gtk::make_managed<RenderCache>(*bar);
  };
  content.makeBanners = [this]() -> Gtk::Widget* {
    auto* banners = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* forced = Gtk::make_managed<ForcedUpdateBanner>(updater());
    banners->append(*forced);
    banners->append(*Gtk::make_managed<MainWindowBanners>(preferences(), *models_->model, vtsClient(), [this] { showSettingsWindow(); },
                                                          instances_.virtualCamera(), instances_.ndi(), instances_.syphon()));
    return Gtk::make_managed<RenderCache>(*banners);
  };
  content.makeDiagnostics = [this]() -> Gtk::Widget* {
    return Gtk::make_managed<SidePanelDiagnosticsHost>(models_->meterStore, &instances_.clock());
  };
  content.makeSidePanelEditor = [this]() -> Gtk::Widget* {
    if (sidePanelEditorFor(preferences(), models_->sidePanelSession) == SidePanelEditor::emotionPattern) {
      return Gtk::make_managed<EmotionPatternPanel>(models_->emotionPatterns, models_->sidePanelSession,
                                                    preferences().useModeRaw, models_->meterStore, instances_.clock());
    }
    Gtk::Widget* editor = makeMappingSidePanelEditor({preferences(), vtsClient(), *vtsMapping_, models_->expressionMapping,
                                                      models_->vrmExpressions, models_->sidePanelSession,
                                                      models_->meterStore, instances_.clock()});
    return editor ? editor : Gtk::make_managed<Gtk::Box>();
  };
  content.presentModeWizard = [this](MainWindow& window, bool isFirstRun) { presentModeWizard(window, isFirstRun); };
  auto* window = new MainWindow(application_, runtimePorts(placeholder), std::move(content));
  connectCameraWriteBack(*window);
  // The gate's sheet lives as long as its window's object.
  g_object_set_data_full(G_OBJECT(window->gobj()), "kanvel-forced-update-sheet", new ForcedUpdateSheet(*window, updater()),
                         [](gpointer sheet) { delete static_cast<ForcedUpdateSheet*>(sheet); });
  window->signal_close_request().connect(
      [window] {
        Glib::signal_idle().connect_once([window] { delete window; });
        return false;
      },
      false);
  return *window;
}

OverlayFrame KanvelApp::overlayFrame() {
  const AppPreferences& p = preferences();
  OverlayFrame frame;
  const bool handsRun = p.useModeRaw.get() == "avatarStudio" && p.handTrackingEnabled.get();
  frame.privacyVeil = p.mosaicPreview.get();
  frame.showLandmarks = p.showLandmarks.get();
  frame.showDebugDetail = p.showDebugOverlay.get() || !p.mosaicPreview.get();
  frame.pose = handsRun && p.showDiagnostics.get() && p.poseTrackingEnabled.get();
  frame.handSkeleton = handsRun && p.showLandmarks.get();
  frame.faceGeometry = frame.privacyVeil || frame.showLandmarks || p.showDebugOverlay.get() || frame.pose;
  if (!frame.faceGeometry) return frame;
  // Only what is drawn is compared between samples, so a new frame with the same geometry costs no redraw.
  const TrackingSnapshot latest = models_->meterStore.latest();
  frame.snapshot.imageSize = latest.imageSize;
  frame.snapshot.isPreviewMirrored = latest.isPreviewMirrored;
  // The face rectangles are drawn only with the debug detail or, lacking landmarks, with them.
  FaceOverlay face = faceOverlay(latest, frame.showLandmarks, frame.showDebugDetail);
  frame.snapshot.detectedFaces = std::move(face.rects);
  frame.snapshot.landmarks = std::move(face.landmarks);
  frame.snapshot.meshVertices = std::move(face.meshVertices);
  frame.snapshot.meshQuads = std::move(face.meshQuads);
  frame.heldFace = face.held;
  if (frame.pose || frame.handSkeleton) {
    const HandTrackingSnapshot& hands = models_->model->handSnapshot.get();
    frame.hands.imageWidth = hands.imageWidth;
    frame.hands.imageHeight = hands.imageHeight;
    if (frame.handSkeleton) frame.hands.hands = hands.hands;
    if (frame.pose) frame.hands.pose = hands.pose;
    frame.mirrored = models_->model->camera().mirrorsPreview.get();
  }
  return frame;
}

std::shared_ptr<void> KanvelApp::buildPipeline() {
  if (!vtsSink_) {
    struct ClientSink : VTubeStudioTrackingSink {
      explicit ClientSink(vts::VTubeStudioClient& client) : client(client) {}
      void sendTracking(const TrackingSnapshot& snapshot, bool includeARKitCustom) override {
        client.sendTracking(snapshot, includeARKitCustom);
      }
      vts::VTubeStudioClient& client;
    };
    vtsSink_ = std::make_unique<ClientSink>(vtsClient());
  }
  TrackingPipelineHooks::Shared shared{preferences(), *models_->model, models_->tuning, models_->expressionMapping,
                                      models_->emotionPatterns, models_->motion60, models_->meterStore, *vtsSink_};
  return std::make_shared<PipelineHost>(shared, ifacial(), vmc());
}

void KanvelApp::connectCameraWriteBack(MainWindow& window) {
  CameraCapture& camera = models_->model->camera();
  // The window's runtime is looked up on each change: a language change gives the window a new one.
  MainWindow* target = &window;
  for (sigc::connection connection : {
      camera.selectedDeviceID.signalChanged.connect(
          [target](const std::string& id) { target->runtime().cameraSelectedDeviceChanged(id); }),
      camera.selectionMode.signalChanged.connect(
          [target](const CameraSelectionMode& mode) { target->runtime().cameraSelectionModeChanged(mode); }),
      camera.resolutionPreset.signalChanged.connect(
          [target](const CaptureResolutionPreset& preset) { target->runtime().cameraResolutionPresetChanged(preset); })}) {
    window.adoptConnection(connection);
  }
}

void KanvelApp::presentModeWizard(MainWindow& window, bool isFirstRun) {
  auto* wizard = new ModeWizardView(window, preferences(), isFirstRun, [&window](AppUseMode) { window.wizardFinished(); },
                                    {instances_.virtualCamera(), instances_.ndi(), instances_.syphon()},
                                    models_->model->engineRefusal, instances_.crashReporting().reportsDirectory());
  wizard->signal_hide().connect([wizard, &window] {
    window.runtime().showModeWizard = false;
    Glib::signal_idle().connect_once([wizard] { delete wizard; });
  });
  wizard->present();
}

void KanvelApp::showSettingsWindow() {
  if (!settingsWindow_) {
    settingsBackgrounds_ =
        std::make_unique<BackgroundAssetStore>(preferences().defaults(), VRMAssetStore::standardUserDirectory());
    settingsWindow_ = std::make_unique<SettingsWindow>(SettingsWindow::Objects{
        preferences(), *models_->model,
        [this]() -> std::unique_ptr<CameraPaneTarget> { return std::make_unique<FaceTrackerCameraTarget>(*models_->model); },
        models_->tuning, models_->meterStore, updater(), instances_.crashReporting(),
        [this](Gtk::Window& parent) { showLicenses(&parent); }, instances_.virtualCamera(), instances_.ndi(),
        instances_.syphon(), *settingsBackgrounds_, vtsClient(), ifacial(), vmc(), instances_.clock()});
    application_->add_window(*settingsWindow_);
    settingsWindow_->set_hide_on_close(true);
  }
  settingsWindow_->open();
}

// The same About the settings window opens: one window, one text.
void KanvelApp::showAbout() {
  Gtk::Window* parent = application_->get_active_window();
  if (!parent) return;
  auto* about = new AboutView(*parent, [this](Gtk::Window& over) { showLicenses(&over); });
  about->set_hide_on_close(true);
  about->signal_hide().connect([about] { Glib::signal_idle().connect_once([about] { delete about; }); });
  about->present();
}

void KanvelApp::showLicenses(Gtk::Window* parent) {
  auto* licenses = new LicensesView();
  if (!parent) parent = application_->get_active_window();
  if (parent) licenses->set_transient_for(*parent);
  licenses->set_modal(true);
  licenses->set_hide_on_close(true);
  licenses->signal_hide().connect([licenses] { Glib::signal_idle().connect_once([licenses] { delete licenses; }); });
  licenses->present();
}

void KanvelApp::installActions() {
  auto add = [this](const char* name, std::function<void()> run) { application_->add_action(name, std::move(run)); };
  add("about", [this] { showAbout(); });
  add("open-licenses", [this] { showLicenses(); });
  add("check-for-updates", [this] { updater().requestUserInitiatedCheck(); });
  add("change-mode", [this] { preferences().requestModeWizard(); });
  AppMenuModel::addCommandActions(*application_, *menuCommands_);
  add("preferences", [this] { showSettingsWindow(); });
  add("new-window", [this] { newMainWindow().present(); });
  add("vroidhub", [this] {
    if (Gtk::Window* parent = application_->get_active_window()) {
      VRoidHubCallbackCenter& callbacks = instances_.vroidHubCallbacks();
      VRoidHubPickerSheet::present(*parent, instances_.vroidHubSession(preferences()),
                                   VRoidHubInstallPorts::standard(preferences(), callbacks), callbacks);
    }
  });
  add("help", [this] { showHelp(); });
  add("quit", [this] { application_->quit(); });
  application_->set_accel_for_action("app.help", "F1");
  application_->set_accel_for_action("app.preferences", "<Control>comma");
  application_->set_accel_for_action("app.new-window", "<Control>n");
  application_->set_accel_for_action("app.quit", "<Control>q");

  AppPreferences& p = preferences();
  const std::pair<const char*, StoredSetting<bool>*> toggles[] = {
      {"mosaic-preview", &p.mosaicPreview},
      {"show-landmarks", &p.showLandmarks},
      {"show-debug-overlay", &p.showDebugOverlay},
      {"show-blendshape-panel", &p.showBlendshapePanel},
  };
  for (const auto& [name, setting] : toggles) {
    auto action = application_->add_action_bool(name, [setting] { *setting = !setting->get(); }, setting->get());
    menuConnections_.push_back(setting->signalChanged.connect([action](bool value) { action->change_state(value); }));
  }
  // Choice items bind the stored text itself, so a legacy value marks no item.
  visualizationAction_ = application_->add_action_radio_string(
      "visualization-mode", [this](const Glib::ustring& value) { preferences().visualizationModeRaw = value; },
      p.visualizationModeRaw.get());
  menuConnections_.push_back(p.visualizationModeRaw.signalChanged.connect(
      [this](const std::string& value) { visualizationAction_->change_state(Glib::ustring(value)); }));
  protocolAction_ = application_->add_action_radio_string(
      "output-protocol", [this](const Glib::ustring& value) { preferences().outputProtocolRaw = value; },
      p.outputProtocolRaw.get());
  menuConnections_.push_back(p.outputProtocolRaw.signalChanged.connect(
      [this](const std::string& value) { protocolAction_->change_state(Glib::ustring(value)); }));
}

// The shipped documentation, opened by whatever the desktop opens such a file with. Where nothing
// opens it, the user is told where it is, so it can still be read.
void KanvelApp::showHelp() {
  const std::filesystem::path page = helpPage(files::documentationDirectory());
  std::optional<std::string> failed = desktop::openPath(page);
  if (!failed) {
    log::info("App", "help opened: " + page.string());
    return;
  }
  log::warning("App", "help not opened: " + page.string() + ": " + *failed);
  // The button's word is ours: GTK's own follows the system's language, not the one chosen here.
  auto* alert = new Gtk::MessageDialog(L10n::t("help.not_opened_title"), false, Gtk::MessageType::WARNING,
                                       Gtk::ButtonsType::NONE, true);
  alert->add_button(L10n::t("alert.close"), Gtk::ResponseType::CLOSE);
  if (Gtk::Window* parent = application_->get_active_window()) alert->set_transient_for(*parent);
  alert->set_secondary_text(L10n::t("help.not_opened_body", page.string(), *failed));
  alert->signal_response().connect([alert](int) { delete alert; });
  alert->present();
}

void KanvelApp::rebuildMenus() {
  menus_.update({preferences().outputRouting().avatarStageIsOutput, vts().statusKind(),
                 ifacial().isSending(), vmc().isSending()});
}

}  // namespace kanvel
