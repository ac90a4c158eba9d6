#include "shell/CameraStageView.h"

#include "settings/L10n.h"
#include "shell/TrackingDebugDump.h"

namespace kanvel {
namespace {

CameraPreviewView::Inputs inputsFor(AppPreferences& preferences, CameraCapture& camera) {
  return {camera.session(), camera.mirrorsPreview.get(), static_cast<double>(camera.activeWidth.get()),
          static_cast<double>(camera.activeHeight.get()), preferences.mosaicPreview.get()};
}

}  // namespace

CameraStageView::CameraStageView(AppPreferences& preferences, CameraCapture& camera, StageMode mode, AppModels* models)
    : preferences_(preferences), camera_(camera), preview_(inputsFor(preferences, camera)) {
  add_css_class("kanvel-stage");
  preview_.set_hexpand(true);
  preview_.set_vexpand(true);
  // Without the renderer's page in the resources the web view would only show an engine error.
  const bool avatarAvailable =
      models != nullptr && std::filesystem::exists(VRMAssetStore::standardWebVRMFolder() / "index.html");
  if (mode != StageMode::cameraOnly && avatarAvailable) {
    showAvatar(*models, mode);
  } else {
    set_child(preview_);
  }
  if (mode != StageMode::cameraOnly && !avatarAvailable) {
    auto* note = Gtk::make_managed<Gtk::Label>(L10n::t("stage.avatar_unavailable"));
    note->set_wrap(true);
    note->set_halign(Gtk::Align::CENTER);
    note->set_valign(Gtk::Align::END);
    note->set_margin(16);
    note->add_css_class("kanvel-warning");
    add_overlay(*note);
  }
  auto refreshOnChange = [this](auto&&...) { refresh(); };
  connections_.push_back(camera_.mirrorsPreview.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera_.activeWidth.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera_.activeHeight.signalChanged.connect(refreshOnChange));
  connections_.push_back(preferences_.mosaicPreview.signalChanged.connect(refreshOnChange));
}

CameraStageView::~CameraStageView() {
  if (host_) host_->stop();
  connections_.clear();
}

void CameraStageView::showAvatar(AppModels& models, StageMode mode) {
  auto& defaults = preferences_.defaults();
  const auto userDirectory = VRMAssetStore::standardUserDirectory();
  const auto webVRMFolder = VRMAssetStore::standardWebVRMFolder();
  models_ = std::make_unique<VRMAssetStore>(defaults, userDirectory, webVRMFolder);
  backgrounds_ = std::make_unique<BackgroundAssetStore>(defaults, userDirectory);

  VRMWebView::Options options;
  options.webVRMFolder = webVRMFolder;
  options.resolveUserPath = [store = models_.get()](std::string_view path) { return store->resolveSchemePath(path); };
  options.resolveModelPath = options.resolveUserPath;
  options.writeDump = [](nlohmann::json dump) -> Result<std::filesystem::path, RendererDumpError> {
    auto folder = TrackingDebugDump::makeOutputDirectory(time::GLibClock::shared().wallNow());
    if (!folder) return Result<std::filesystem::path, RendererDumpError>::failure({"kanvel.DebugDump", 3, folder.error().message});
    auto written = TrackingDebugDump::writeWebVRMDump(std::move(dump), folder.value());
    if (!written) return Result<std::filesystem::path, RendererDumpError>::failure({"kanvel.DebugDump", 4, written.error().message});
    return Result<std::filesystem::path, RendererDumpError>::success(folder.value());
  };
  VRMTrackingSources sources{preferences_,         models.model.get(),  models.motion60, models.emotionPatterns,
                             models.meterStore,    models.vrmExpressions, *models_,       *backgrounds_};
  auto host = std::make_unique<VRMTrackingHost>(sources, time::GLibClock::shared(),
                                                [this](const VRMWebInputs& inputs) { avatar_->update(inputs); });
  VRMWebCallbacks callbacks;
  callbacks.onRenderFps = [host = host.get()](double fps) { host->handleRenderFps(fps); };
  callbacks.onVRMExpressionsReady = [host = host.get()](bool ready, const std::vector<std::string>& names, bool sync) {
    host->handleExpressionsReady(ready, names, sync);
  };
  callbacks.hasAcceptedVRMLicense = [this](const std::string& hash) { return preferences_.hasAcceptedVRMLicense(hash); };
  callbacks.onVRMLicenseAccepted = [this](const std::string& hash, const std::string& path) {
    preferences_.acceptVRMLicense(hash, path);
  };
  callbacks.onDebugDumpFinished = [this](Result<std::filesystem::path, RendererDumpError> result) {
    if (result) preferences_.lastDebugDumpPath.set(result.value().string());
    else preferences_.lastDebugDumpError.set(result.error().description);
  };
  const VRMWebInputs initial = host->gather();
  avatar_ = Gtk::make_managed<VRMWebView>(std::move(options), initial.settings, callbacks);
  host_ = std::move(host);
  set_child(*avatar_);
  if (mode == StageMode::pip) {
    // The camera as a small picture in a corner of the avatar.
    preview_.set_hexpand(false);
    preview_.set_vexpand(false);
    preview_.set_size_request(240, 135);
    preview_.set_halign(Gtk::Align::END);
    preview_.set_valign(Gtk::Align::END);
    preview_.set_margin(16);
    preview_.add_css_class("kanvel-stage-pip");
    add_overlay(preview_);
  }
  host_->start();
}

void CameraStageView::refresh() { preview_.update(inputsFor(preferences_, camera_)); }

}  // namespace kanvel
