#pragma once

#include "preferences/CameraPaneTarget.h"
#include "settings/ScopedConnection.h"
#include "tracking/facetracker/FaceTrackerModel.h"

#include <vector>

namespace kanvel {

// The camera pane's target in the application: the face tracker and the camera it owns.
class FaceTrackerCameraTarget final : public CameraPaneTarget {
 public:
  explicit FaceTrackerCameraTarget(FaceTrackerModel& model);

  std::vector<CameraDeviceInfo> availableDevices() const override;
  std::string selectedDeviceID() const override;
  std::string selectedDeviceName() const override;
  int activeWidth() const override;
  int activeHeight() const override;
  void invalidateIntrinsicsCache() override;
  void selectDevice(const std::string& uniqueID) override;
  void selectResolution(CaptureResolutionPreset preset) override;
  void applyMirror(AppPreferences& preferences, bool overrideEnabled, bool mirrored) override;
  void requestIntrinsicsReestimate() override;
  std::string intrinsicsActivity() const override;
  std::optional<CameraIntrinsicsExportDocument> makeExportDocument() const override;

 private:
  FaceTrackerModel& model_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
