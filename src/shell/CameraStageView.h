#pragma once

#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "shell/AppModels.h"
#include "shell/SidePanelRules.h"
#include "shell/StageToolbar.h"
#include "shell/VRMLicenseConsentView.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/CameraVRMStagePresenter.h"
#include "stage/VRMAssetStore.h"
#include "stage/web/VRMTrackingHost.h"
#include "stage/web/VRMWebView.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/CameraPreviewView.h"

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

namespace kanvel {

// The visualization area: the camera picture, fitted, mirrored as the camera says and pixelated
// while the privacy mosaic is on; in the avatar modes the avatar page, alone or with the camera as a
// small picture-in-picture, under a row of avatar controls, taking dropped models and images and
// asking for a model's usage terms. Without the shared models (tests of the window) or the renderer's
// page in the resources, the avatar modes show the camera with a note instead. Main thread only.
// Shows a written debug dump's folder in the desktop's file manager; answers why it could not, or none.
std::optional<FolderNotShown> showDumpFolder(const std::filesystem::path& folder);

class CameraStageView : public Gtk::Box {
 public:
  struct Folders {
    std::filesystem::path userDirectory;
    std::filesystem::path webVRMFolder;
    static Folders standard() { return {VRMAssetStore::standardUserDirectory(), VRMAssetStore::standardWebVRMFolder()}; }
  };

  // What the application hands the stage besides the settings and the camera; all of it outlives the stage.
  struct Environment {
    time::Clock& clock;
    AppModels* models = nullptr;  // none: the avatar modes show the camera with a note
    VRMFrameRouting routing{};    // where the avatar's rendered frames go; needed with the models
    WebKitNetworkSession* webSession = nullptr;  // the page's storage (WebViewStorage); none: WebKit's default
  };

  CameraStageView(AppPreferences& preferences, CameraCapture& camera, StageMode mode, Environment environment,
                  Folders folders = Folders::standard());
  ~CameraStageView() override;

  // Another layer over the stage area, under the picture-in-picture and the drop highlight.
  void addStageOverlay(Gtk::Widget& widget);
  // Set by the shell when it can open the VRoid Hub picker; until then the toolbar has no such button.
  void setOpenVRoidHub(std::function<void()> open) { presenter_.setOpenVRoidHub(std::move(open)); }

  CameraVRMStagePresenter& presenter() { return presenter_; }
  StageToolbar* toolbar() { return toolbar_.get(); }
  VRMLicenseConsentView* consentSheet() { return consentView_.get(); }
  Gtk::Window* alert() { return alert_.get(); }
  VRMWebView* avatar() { return avatar_; }

 private:
  enum class AlertKind { none, notice, backgroundError, backgroundConfirm, useSampleConfirm };

  void buildAvatarChrome();
  void showAvatar(AppModels& models, VRMFrameRouting routing, const std::filesystem::path& webVRMFolder,
                  WebKitNetworkSession* webSession);
  VRMWebCallbacks stageCallbacks(VRMTrackingHost& host);
  void attachDropTarget();
  void refresh();
  void scheduleSync();
  void syncChrome();
  void syncPip();
  // The height of the hand toggle and badge row at the area's top, with its margins.
  int topBand();
  void syncConsent();
  void syncAlert();
  AlertKind wantedAlert() const;
  void presentAlert(AlertKind kind);
  void retire(std::unique_ptr<Gtk::Window> window);
  void pickVRM();
  Gtk::Window* parentWindow();

  AppPreferences& preferences_;
  CameraCapture& camera_;
  time::Clock& clock_;
  StageMode mode_;
  VRMAssetStore models_;
  BackgroundAssetStore backgrounds_;
  AvatarFileIntake intake_;
  CameraVRMStagePresenter presenter_;
  CameraPreviewView preview_;
  Gtk::Overlay area_;
  std::unique_ptr<StageToolbar> toolbar_;
  Gtk::Box topLeading_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::ToggleButton handToggle_;
  Gtk::Label badge_;
  Gtk::Overlay pipBox_;
  Gtk::Button pipCollapse_;
  Gtk::Button pipExpand_;
  Gtk::Box dropHighlight_{Gtk::Orientation::VERTICAL};
  bool pipInOverlay_ = false;
  VRMWebView* avatar_ = nullptr;
  std::unique_ptr<VRMTrackingHost> host_;
  std::unique_ptr<VRMLicenseConsentView> consentView_;
  std::unique_ptr<Gtk::Window> alert_;
  AlertKind alertKind_ = AlertKind::none;
  Glib::RefPtr<Gtk::FileChooserNative> chooser_;
  std::vector<ScopedConnection> connections_;
  sigc::connection syncIdle_;
};

}  // namespace kanvel
