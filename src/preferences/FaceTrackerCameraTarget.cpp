#include "preferences/FaceTrackerCameraTarget.h"

#include "settings/ConnectChanges.h"

namespace kanvel {

FaceTrackerCameraTarget::FaceTrackerCameraTarget(FaceTrackerModel& model) : model_(model) {
  CameraCapture& camera = model_.camera();
  auto changed = [this](auto&&...) { signalCameraChanged.emit(); };
  connectChanges(connections_, changed, camera.availableDevices, camera.selectedDeviceID, camera.activeWidth,
                 camera.activeHeight);
  auto intrinsics = [this](auto&&...) { signalIntrinsicsChanged.emit(); };
  connectChanges(connections_, intrinsics, model_.isEstimatingIntrinsics, model_.mogeBannerMessage, model_.intrinsicsOutcome);
}

std::vector<CameraDeviceInfo> FaceTrackerCameraTarget::availableDevices() const { return model_.camera().availableDevices.get(); }
std::string FaceTrackerCameraTarget::selectedDeviceID() const { return model_.camera().selectedDeviceID.get(); }
std::string FaceTrackerCameraTarget::selectedDeviceName() const { return model_.camera().selectedDeviceName.get(); }
int FaceTrackerCameraTarget::activeWidth() const { return model_.camera().activeWidth.get(); }
int FaceTrackerCameraTarget::activeHeight() const { return model_.camera().activeHeight.get(); }
void FaceTrackerCameraTarget::invalidateIntrinsicsCache() { model_.invalidateIntrinsicsCache(); }
void FaceTrackerCameraTarget::selectDevice(const std::string& uniqueID) { model_.camera().selectDevice(uniqueID); }
void FaceTrackerCameraTarget::selectResolution(CaptureResolutionPreset preset) { model_.camera().selectResolution(preset); }

void FaceTrackerCameraTarget::applyMirror(AppPreferences& preferences, bool overrideEnabled, bool mirrored) {
  model_.camera().applyPreferences(preferences);
  model_.camera().setMirrorOverride(overrideEnabled, mirrored);
}

void FaceTrackerCameraTarget::requestIntrinsicsReestimate() { model_.requestIntrinsicsReestimate(); }

std::string FaceTrackerCameraTarget::intrinsicsActivity() const {
  if (model_.isEstimatingIntrinsics.get() && !model_.mogeBannerMessage.get().empty()) return model_.mogeBannerMessage.get();
  return model_.intrinsicsOutcome.get();
}

std::optional<CameraIntrinsicsExportDocument> FaceTrackerCameraTarget::makeExportDocument() const {
  return model_.makeCameraIntrinsicsExportDocument();
}

}  // namespace kanvel
