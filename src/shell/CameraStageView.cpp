#include "shell/CameraStageView.h"
#include "platform/gtkstyle/PathText.h"
#include "platform/gtkstyle/Tooltip.h"

#include "platform/log/Log.h"
#include "settings/ConnectChanges.h"
#include "settings/L10n.h"
#include "shell/AccessibleLabel.h"
#include "shell/StageSymbols.h"
#include "shell/TrackingDebugDump.h"
#include "platform/desktop/OpenInDefaultApplication.h"
#include "stage/AvatarPageCheck.h"

namespace kanvel {
namespace {

CameraPreviewView::Inputs inputsFor(AppPreferences& preferences, CameraCapture& camera) {
  return {camera.session(), camera.mirrorsPreview.get(), static_cast<double>(camera.activeWidth.get()),
          static_cast<double>(camera.activeHeight.get()), preferences.mosaicPreview.get()};
}

Gtk::Box& iconAndText(const std::string& symbol, const std::string& text) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box->append(symbolImage(desktopIconName(symbol)));
  if (!text.empty()) box->append(*Gtk::make_managed<Gtk::Label>(text));
  return *box;
}

Result<std::filesystem::path, RendererDumpError> writeRendererDump(nlohmann::json dump, time::WallTime now) {
  using R = Result<std::filesystem::path, RendererDumpError>;
  auto folder = TrackingDebugDump::makeOutputDirectory(now);
  if (!folder) return R::failure({"kanvel.DebugDump", 3, folder.error().message});
  auto written = TrackingDebugDump::writeWebVRMDump(std::move(dump), folder.value());
  if (!written) return R::failure({"kanvel.DebugDump", 4, written.error().message});
  return R::success(folder.value());
}

}  // namespace

std::optional<FolderNotShown> showDumpFolder(const std::filesystem::path& folder) {
  std::optional<desktop::OpenFailure> failed = desktop::showFolder(folder);
  if (!failed) return std::nullopt;
  return FolderNotShown{failed->noApplication, std::move(failed->message)};
}

CameraStageView::CameraStageView(AppPreferences& preferences, CameraCapture& camera, StageMode mode, Environment environment,
                                 Folders folders)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      preferences_(preferences),
      camera_(camera),
      clock_(environment.clock),
      mode_(mode),
      models_(preferences.defaults(), folders.userDirectory, folders.webVRMFolder),
      backgrounds_(preferences.defaults(), folders.userDirectory),
      presenter_(preferences, models_, backgrounds_, intake_, mode,
                 {[this] { pickVRM(); }, nullptr, showDumpFolder}),
      preview_(inputsFor(preferences, camera)) {
  add_css_class("kanvel-stage");
  preview_.set_hexpand(true);
  preview_.set_vexpand(true);
  area_.set_hexpand(true);
  area_.set_vexpand(true);
  if (mode != StageMode::cameraOnly) {
    toolbar_ = std::make_unique<StageToolbar>([this](StageToolbarAction action) { presenter_.press(action); });
    append(*toolbar_);
  }
  append(area_);
  // Without the renderer's page in the resources the web view would only show an engine error.
  const auto missingPageFile = missingAvatarPageFile(folders.webVRMFolder);
  const bool avatarAvailable = environment.models != nullptr && !missingPageFile;
  if (mode != StageMode::cameraOnly && avatarAvailable) {
    showAvatar(*environment.models, std::move(environment.routing), folders.webVRMFolder, environment.webSession);
  } else {
    area_.set_child(preview_);
  }
  if (mode != StageMode::cameraOnly) buildAvatarChrome();
  if (mode != StageMode::cameraOnly && missingPageFile) {
    log::error("Stage", "avatar renderer page missing: " + missingPageFile->string());
    auto* note = Gtk::make_managed<Gtk::Label>();
    gtkstyle::showPathText(*note, avatarPageMissingText(*missingPageFile));
    note->set_wrap(true);
    note->set_halign(Gtk::Align::CENTER);
    note->set_valign(Gtk::Align::END);
    note->set_margin(16);
    note->add_css_class("kanvel-warning");
    area_.add_overlay(*note);
  }
  attachDropTarget();

  auto refreshOnChange = [this](auto&&...) { refresh(); };
  connectChanges(connections_, refreshOnChange, camera_.mirrorsPreview, camera_.activeWidth, camera_.activeHeight,
                 preferences_.mosaicPreview);
  auto syncOnChange = [this](auto&&...) { scheduleSync(); };
  connectChanges(connections_, syncOnChange, preferences_.pipCameraPreviewCollapsed, preferences_.vrmMirrored,
                 preferences_.vrmHasUserModel, preferences_.vrmDisplayName, preferences_.showDiagnostics,
                 preferences_.handTrackingEnabled, preferences_.useModeRaw, presenter_);
  syncChrome();
  presenter_.watchUserModelFile(clock_);
}

CameraStageView::~CameraStageView() {
  syncIdle_.disconnect();
  if (host_) host_->stop();
  // The page reports its last render rate while it goes away: it must go while the host it reports to
  // and the presenter still exist, not later with the stage area.
  if (avatar_) {
    avatar_->setCallbacks({});
    area_.unset_child();
    avatar_ = nullptr;
  }
  connections_.clear();
  if (chooser_) chooser_->hide();
  consentView_.reset();
  alert_.reset();
}

void CameraStageView::addStageOverlay(Gtk::Widget& widget) {
  // The picture-in-picture and the drop highlight stay on top of whatever the shell lays over the stage.
  const bool hasChrome = mode_ != StageMode::cameraOnly;
  if (hasChrome) {
    if (pipInOverlay_) {
      area_.remove_overlay(pipBox_);
      area_.remove_overlay(pipExpand_);
    }
    area_.remove_overlay(dropHighlight_);
  }
  area_.add_overlay(widget);
  if (hasChrome) {
    if (pipInOverlay_) {
      area_.add_overlay(pipBox_);
      area_.add_overlay(pipExpand_);
    }
    area_.add_overlay(dropHighlight_);
  }
}

void CameraStageView::buildAvatarChrome() {
  handToggle_.add_css_class("kanvel-hand-toggle");
  handToggle_.add_css_class("flat");
  gtkstyle::setTooltip(handToggle_, L10n::t("vrm.hand_tracking.toggle_help"));
  setAccessibleLabel(handToggle_, L10n::t("vrm.hand_tracking.toggle"));
  handToggle_.signal_toggled().connect([this] {
    if (handToggle_.get_active() != preferences_.handTrackingEnabled.get()) {
      presenter_.setHandTrackingEnabled(handToggle_.get_active());
    }
  });
  badge_.add_css_class("kanvel-model-badge");
  badge_.set_single_line_mode(true);
  badge_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  badge_.set_max_width_chars(32);
  topLeading_.append(handToggle_);
  topLeading_.append(badge_);
  topLeading_.set_halign(Gtk::Align::START);
  topLeading_.set_valign(Gtk::Align::START);
  topLeading_.set_margin(10);
  area_.add_overlay(topLeading_);

  if (mode_ == StageMode::pip && avatar_ != nullptr) {
    preview_.set_hexpand(false);
    preview_.set_vexpand(false);
    pipBox_.set_child(preview_);
    pipBox_.add_css_class("kanvel-stage-pip");
    pipBox_.set_overflow(Gtk::Overflow::HIDDEN);
    pipCollapse_.set_child(symbolImage(desktopIconName("chevron.down")));
    pipCollapse_.add_css_class("kanvel-pip-collapse");
    pipCollapse_.set_size_request(32, 32);
    pipCollapse_.set_halign(Gtk::Align::END);
    pipCollapse_.set_valign(Gtk::Align::START);
    pipCollapse_.set_margin(6);
    gtkstyle::setTooltip(pipCollapse_, L10n::t("vrm.pip.collapse_camera_help"));
    setAccessibleLabel(pipCollapse_, L10n::t("vrm.pip.collapse_camera"));
    pipCollapse_.signal_clicked().connect([this] { presenter_.setPipCollapsed(true); });
    pipBox_.add_overlay(pipCollapse_);

    pipExpand_.set_child(iconAndText("camera.fill", L10n::t("vrm.pip.expand_camera")));
    pipExpand_.add_css_class("kanvel-rose-glass-prominent");
    gtkstyle::setTooltip(pipExpand_, L10n::t("vrm.pip.expand_camera_help"));
    setAccessibleLabel(pipExpand_, L10n::t("vrm.pip.expand_camera"));
    pipExpand_.set_halign(Gtk::Align::END);
    pipExpand_.set_valign(Gtk::Align::END);
    pipExpand_.set_margin(CameraVRMStagePresenter::kPipMargin);
    pipExpand_.signal_clicked().connect([this] { presenter_.setPipCollapsed(false); });
    area_.add_overlay(pipBox_);
    area_.add_overlay(pipExpand_);
    pipInOverlay_ = true;
    // The inset follows the whole stage's width, at the stage area's bottom-trailing corner, and
    // gives way to the controls above it where the area is short.
    area_.signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& place) {
          if (child != &pipBox_) return false;
          const Rect2i frame = CameraVRMStagePresenter::pipFrame(get_width(), area_.get_width(), area_.get_height(), topBand());
          place = Gdk::Rectangle(frame.x, frame.y, frame.width, frame.height);
          return true;
        },
        false);
  }

  dropHighlight_.add_css_class("kanvel-drop-highlight");
  dropHighlight_.set_margin(8);
  dropHighlight_.set_can_target(false);
  auto* hint = Gtk::make_managed<Gtk::Label>(L10n::t("vrm.drop.hint"));
  hint->add_css_class("kanvel-drop-hint");
  hint->set_halign(Gtk::Align::CENTER);
  hint->set_valign(Gtk::Align::CENTER);
  hint->set_vexpand(true);
  hint->set_wrap(true);
  dropHighlight_.append(*hint);
  area_.add_overlay(dropHighlight_);
}

void CameraStageView::attachDropTarget() {
  auto target = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  // After the avatar view's own target, which takes the drops on the avatar by its own rule (a model
  // wins over images); this one takes the rest of the stage (the camera, the picture-in-picture).
  target->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
  target->signal_enter().connect(
      [this](double, double) {
        presenter_.setDropTargeted(true);
        return mode_ == StageMode::cameraOnly ? Gdk::DragAction(0) : Gdk::DragAction::COPY;
      },
      false);
  target->signal_leave().connect([this] { presenter_.setDropTargeted(false); });
  target->signal_drop().connect(
      [this](const Glib::ValueBase& value, double, double) {
        presenter_.setDropTargeted(false);
        std::vector<StageDroppedItem> items;
        if (G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) {
          auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
          GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
          for (GSList* node = files; node != nullptr; node = node->next) {
            GFile* file = G_FILE(node->data);
            g_autofree char* path = g_file_get_path(file);
            g_autofree char* name = g_file_get_basename(file);
            StageDroppedItem item;
            if (path) item.file = std::filesystem::path(path);
            if (name) item.suggestedName = name;
            items.push_back(std::move(item));
          }
          g_slist_free(files);
        }
        return presenter_.acceptStageFileDrop(items);
      },
      false);
  area_.add_controller(target);
}

void CameraStageView::showAvatar(AppModels& models, VRMFrameRouting routing, const std::filesystem::path& webVRMFolder,
                                 WebKitNetworkSession* webSession) {
  VRMWebView::Options options;
  options.networkSession = webSession;
  options.webVRMFolder = webVRMFolder;
  options.routing = std::move(routing);
  options.resolveUserPath = [store = &models_](std::string_view path) { return store->resolvePagePath(path); };
  options.resolveModelPath = [store = &models_](std::string_view path) { return store->resolveSchemePath(path); };
  options.writeDump = [&clock = clock_](nlohmann::json dump) { return writeRendererDump(std::move(dump), clock.wallNow()); };
  VRMTrackingSources sources{preferences_,      models.model.get(),   models.motion60, models.emotionPatterns,
                             models.meterStore, models.vrmExpressions, models_,        backgrounds_};
  auto host = std::make_unique<VRMTrackingHost>(sources, clock_,
                                                [this](const VRMWebInputs& inputs) { avatar_->update(inputs); });
  const VRMWebInputs initial = host->gather();
  avatar_ = Gtk::make_managed<VRMWebView>(std::move(options), initial.settings, stageCallbacks(*host), clock_);
  host_ = std::move(host);
  area_.set_child(*avatar_);
  host_->start();
}

VRMWebCallbacks CameraStageView::stageCallbacks(VRMTrackingHost& host) {
  VRMWebCallbacks callbacks;
  callbacks.onRenderFps = [host = &host](double fps) { host->handleRenderFps(fps); };
  callbacks.onVRMExpressionsReady = [host = &host](bool ready, const std::vector<std::string>& names, bool sync) {
    host->handleExpressionsReady(ready, names, sync);
  };
  callbacks.hasAcceptedVRMLicense = [this](const std::string& hash) { return presenter_.hasAcceptedVRMLicense(hash); };
  callbacks.onVRMLicenseAccepted = [this](const std::string& hash, const std::string& path) {
    presenter_.onVRMLicenseAccepted(hash, path);
  };
  callbacks.onLicenseConsentNeeded = [this](const VRMLicensePrompt& prompt, std::function<void(bool)> decide) {
    presenter_.onLicenseConsentNeeded(prompt, std::move(decide));
  };
  callbacks.onVRMLicenseDeclined = [this](const std::string& path) { presenter_.handleVRMLicenseDeclined(path); };
  callbacks.onVRMShown = [this](const std::string& path) { presenter_.handleVRMShown(path); };
  callbacks.onVRMLoadFailed = [this](const std::string& path, const std::string& error) {
    presenter_.handleVRMLoadFailed(path, error);
  };
  callbacks.onVRMFileDropped = [this](const std::filesystem::path& file) { presenter_.installDroppedOrPickedVRM(file); };
  callbacks.onBackgroundImageDropped = [this](const std::filesystem::path& file) { presenter_.backgroundImageDropped(file); };
  // A drop the avatar view refused gets the stage's word on what it takes.
  callbacks.onDropRefused = [this](const std::vector<std::filesystem::path>& files) {
    std::vector<StageDroppedItem> items;
    for (const auto& file : files) items.push_back({file, file.filename().string()});
    (void)presenter_.acceptStageFileDrop(items);
  };
  callbacks.onDropTargeted = [this](bool targeted) { presenter_.setDropTargeted(targeted); };
  callbacks.onDebugDumpFinished = [this](Result<std::filesystem::path, RendererDumpError> result) {
    if (result) presenter_.onDebugDumpFinished(Result<std::filesystem::path, std::string>::success(result.value()));
    else presenter_.onDebugDumpFinished(Result<std::filesystem::path, std::string>::failure(result.error().localizedDescription()));
  };
  return callbacks;
}

void CameraStageView::refresh() { preview_.update(inputsFor(preferences_, camera_)); }

void CameraStageView::scheduleSync() {
  // Deferred: the change may come from a button that the sync replaces.
  if (syncIdle_.connected()) return;
  syncIdle_ = Glib::signal_idle().connect([this] {
    syncChrome();
    return false;
  });
}

void CameraStageView::syncChrome() {
  if (mode_ == StageMode::cameraOnly) return;
  if (toolbar_) toolbar_->show(presenter_.toolbarButtons());
  const bool handsOn = preferences_.handTrackingEnabled.get();
  if (handToggle_.get_active() != handsOn) handToggle_.set_active(handsOn);
  handToggle_.set_icon_name(desktopIconName(handsOn ? "hand.raised.fill" : "hand.raised.slash"));
  handToggle_.set_sensitive(presenter_.handToggleEnabled());
  const std::string name = preferences_.vrmDisplayName.get();
  badge_.set_text(name);
  setAccessibleLabel(badge_, name);
  syncPip();
  dropHighlight_.set_visible(presenter_.dropHighlighted());
  syncConsent();
  syncAlert();
}

void CameraStageView::syncPip() {
  if (!pipInOverlay_) return;
  const bool collapsed = preferences_.pipCameraPreviewCollapsed.get();
  pipBox_.set_visible(!collapsed);
  pipExpand_.set_visible(collapsed);
  // The smallest inset fits under the top controls, expanded or not: a window that cannot give the
  // area that much grows instead.
  area_.set_size_request(-1, CameraVRMStagePresenter::pipAreaMinimumHeight(topBand()));
}

int CameraStageView::topBand() {
  int minimum = 0, natural = 0, ignored = 0;
  topLeading_.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
  return topLeading_.get_margin_top() + natural + topLeading_.get_margin_bottom();
}

Gtk::Window* CameraStageView::parentWindow() { return dynamic_cast<Gtk::Window*>(get_root()); }

void CameraStageView::retire(std::unique_ptr<Gtk::Window> window) {
  if (!window) return;
  window->hide();
  // Deleted later: the window may be the one whose button is being handled right now.
  Glib::signal_idle().connect_once([held = std::shared_ptr<Gtk::Window>(std::move(window))]() mutable { held.reset(); });
}

void CameraStageView::syncConsent() {
  const auto& prompt = presenter_.licensePrompt();
  if (consentView_ && (!prompt || consentView_->promptId() != prompt->id)) {
    retire(std::unique_ptr<Gtk::Window>(consentView_.release()));
  }
  if (!prompt || consentView_) return;
  const std::string id = prompt->id;
  consentView_ = std::make_unique<VRMLicenseConsentView>(
      *prompt, [this, id] { presenter_.answerConsent(id, true); }, [this, id] { presenter_.answerConsent(id, false); });
  if (auto* parent = parentWindow()) consentView_->set_transient_for(*parent);
  consentView_->present();
}

CameraStageView::AlertKind CameraStageView::wantedAlert() const {
  if (presenter_.notice()) return AlertKind::notice;
  if (presenter_.backgroundInstallError()) return AlertKind::backgroundError;
  if (presenter_.showsBackgroundConfirm()) return AlertKind::backgroundConfirm;
  if (presenter_.showsUseSampleConfirm()) return AlertKind::useSampleConfirm;
  return AlertKind::none;
}

void CameraStageView::syncAlert() {
  const AlertKind wanted = wantedAlert();
  if (wanted == alertKind_) return;
  retire(std::move(alert_));
  alertKind_ = wanted;
  if (wanted != AlertKind::none) presentAlert(wanted);
}

void CameraStageView::presentAlert(AlertKind kind) {
  std::string title;
  std::string message;
  struct Choice {
    std::string label;
    int response;
    bool destructive;
  };
  std::vector<Choice> choices;
  const int kCancel = static_cast<int>(Gtk::ResponseType::CANCEL);
  const int kOK = static_cast<int>(Gtk::ResponseType::OK);
  switch (kind) {
    case AlertKind::notice:
      title = presenter_.notice()->title;
      message = presenter_.notice()->message;
      choices = {{L10n::t("stage.notice.close"), kCancel, false}};
      break;
    case AlertKind::backgroundError:
      title = L10n::t("avatar.background.unsupported");
      message = *presenter_.backgroundInstallError();
      choices = {{L10n::t("avatar.background.drop_confirm_cancel"), kCancel, false}};
      break;
    case AlertKind::backgroundConfirm:
      title = L10n::t("avatar.background.drop_confirm_title");
      message = L10n::t("avatar.background.drop_confirm_message", presenter_.pendingBackground()->filename().string());
      choices = {{L10n::t("avatar.background.drop_confirm_ok"), kOK, false},
                 {L10n::t("avatar.background.drop_confirm_cancel"), kCancel, false}};
      break;
    case AlertKind::useSampleConfirm:
      title = L10n::t("vrm.use_sample.confirm.title");
      message = L10n::t("vrm.use_sample.confirm.message", preferences_.vrmDisplayName.get());
      choices = {{L10n::t("vrm.use_sample.confirm.ok"), kOK, true},
                 {L10n::t("vrm.use_sample.confirm.cancel"), kCancel, false}};
      break;
    case AlertKind::none: return;
  }
  auto dialog = std::make_unique<Gtk::MessageDialog>(title, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(message);
  for (const Choice& choice : choices) {
    Gtk::Button* button = dialog->add_button(choice.label, choice.response);
    if (choice.destructive) button->add_css_class("destructive-action");
  }
  if (auto* parent = parentWindow()) dialog->set_transient_for(*parent);
  dialog->set_hide_on_close(true);
  dialog->signal_response().connect([this, kind](int response) {
    const bool ok = response == static_cast<int>(Gtk::ResponseType::OK);
    // Closed in any way, the alert's state goes back to idle; `syncAlert` then retires the window.
    switch (kind) {
      case AlertKind::notice: presenter_.dismissNotice(); break;
      case AlertKind::backgroundError: presenter_.dismissBackgroundError(); break;
      case AlertKind::backgroundConfirm: presenter_.answerBackgroundConfirm(ok); break;
      case AlertKind::useSampleConfirm: presenter_.answerUseSampleConfirm(ok); break;
      case AlertKind::none: break;
    }
  });
  alert_ = std::move(dialog);
  alert_->present();
}

void CameraStageView::pickVRM() {
  chooser_ = Gtk::FileChooserNative::create(L10n::t("vrm.pick.panel"), Gtk::FileChooser::Action::OPEN, L10n::t("vrm.pick"),
                                            L10n::t("vrm.pick.cancel"));
  if (auto* parent = parentWindow()) chooser_->set_transient_for(*parent);
  chooser_->set_modal(true);
  chooser_->set_select_multiple(false);
  auto filter = Gtk::FileFilter::create();
  filter->set_name(L10n::t("vrm.pick.filter"));
  filter->add_suffix("vrm");  // the suffix match ignores case
  chooser_->add_filter(filter);
  chooser_->set_filter(filter);
  chooser_->signal_response().connect([this](int response) {
    auto chooser = chooser_;
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      if (auto file = chooser->get_file(); file && !file->get_path().empty()) {
        presenter_.installDroppedOrPickedVRM(file->get_path());
      }
    }
    chooser->hide();
  });
  chooser_->show();
}

}  // namespace kanvel
