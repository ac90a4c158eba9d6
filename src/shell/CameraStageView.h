#pragma once

#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "shell/SidePanelRules.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/CameraPreviewView.h"

#include <gtkmm.h>

namespace kanvel {

// The visualization area: the camera picture, fitted, mirrored as the camera says and pixelated
// while the privacy mosaic is on. Where the stage would show the rendered avatar, a note says that
// the avatar renderer is not part of this build.
class CameraStageView : public Gtk::Overlay {
 public:
  CameraStageView(AppPreferences& preferences, CameraCapture& camera, StageMode mode);
  ~CameraStageView() override;

 private:
  void refresh();

  AppPreferences& preferences_;
  CameraCapture& camera_;
  CameraPreviewView preview_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
