#pragma once

#include "settings/AppEnumerations.h"
#include "tracking/intrinsics/CameraIntrinsicsExportDocument.h"

#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

class AppPreferences;

// What the camera pane drives: the face tracker's camera and its intrinsics. Every call returns at
// once; the camera and the tracker do the work on their own queues. Main thread only.
class CameraPaneTarget {
 public:
  virtual ~CameraPaneTarget() = default;

  virtual std::vector<CameraDeviceInfo> availableDevices() const = 0;
  virtual std::string selectedDeviceID() const = 0;
  virtual std::string selectedDeviceName() const = 0;
  virtual int activeWidth() const = 0;
  virtual int activeHeight() const = 0;

  virtual void invalidateIntrinsicsCache() = 0;
  virtual void selectDevice(const std::string& uniqueID) = 0;
  virtual void selectResolution(CaptureResolutionPreset preset) = 0;
  // Copies the camera settings into the capture object, then applies the override.
  virtual void applyMirror(AppPreferences& preferences, bool overrideEnabled, bool mirrored) = 0;
  virtual void requestIntrinsicsReestimate() = 0;
  // What the tracker says about the intrinsics now: the estimate under way, else how the last
  // lookup or estimate ended ("" before the first).
  virtual std::string intrinsicsActivity() const = 0;
  // From the tracker's own current snapshot; none while it has no intrinsics.
  virtual std::optional<CameraIntrinsicsExportDocument> makeExportDocument() const = 0;

  // The device list, the device in use or the active size changed.
  sigc::signal<void()> signalCameraChanged;
  // The intrinsics activity changed.
  sigc::signal<void()> signalIntrinsicsChanged;
};

}  // namespace kanvel
