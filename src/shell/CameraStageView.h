#pragma once

#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "shell/AppModels.h"
#include "shell/SidePanelRules.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"
#include "stage/web/VRMTrackingHost.h"
#include "stage/web/VRMWebView.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/CameraPreviewView.h"

#include <gtkmm.h>

namespace kanvel {

// The visualization area: the camera picture, fitted, mirrored as the camera says and pixelated
// while the privacy mosaic is on; in the avatar modes the avatar page, alone or with the camera as a
// small picture-in-picture. Without the shared models (tests of the window) or the renderer's page in
// the resources, the avatar modes show the camera with a note instead.
class CameraStageView : public Gtk::Overlay {
 public:
  CameraStageView(AppPreferences& preferences, CameraCapture& camera, StageMode mode, AppModels* models = nullptr);
  ~CameraStageView() override;

 private:
  void refresh();
  void showAvatar(AppModels& models, StageMode mode);

  AppPreferences& preferences_;
  CameraCapture& camera_;
  CameraPreviewView preview_;
  std::vector<ScopedConnection> connections_;
  std::unique_ptr<VRMAssetStore> models_;
  std::unique_ptr<BackgroundAssetStore> backgrounds_;
  VRMWebView* avatar_ = nullptr;
  std::unique_ptr<VRMTrackingHost> host_;
};

}  // namespace kanvel
