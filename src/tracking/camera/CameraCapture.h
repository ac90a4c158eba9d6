#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/video/MediaTime.h"
#include "platform/video/PixelBuffer.h"
#include "settings/AppEnumerations.h"
#include "tracking/camera/Published.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

class AppPreferences;

// The newest delivered frame, for views that show the camera picture without taking part in the
// frame road (the preview reads it on its own tick).
class CameraFrameMailbox {
 public:
  void store(std::shared_ptr<platform::PixelBuffer> frame);
  std::shared_ptr<platform::PixelBuffer> latest() const;
  // Counts stored frames, so that a reader can tell a new frame from the one it already drew.
  uint64_t sequence() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::PixelBuffer> latest_;
  uint64_t sequence_ = 0;
};

// Watches the platform's preferred camera and reports every change (on the main thread).
class SystemPreferredCameraObserver {
 public:
  using OnChange = std::function<void(const std::optional<platform::capture::CaptureDevice>&)>;
  explicit SystemPreferredCameraObserver(platform::capture::CaptureBackend& backend);

  OnChange onChange;
  static constexpr const char* keyPath = "systemPreferredCamera";

 private:
  platform::capture::CaptureBackend& backend_;
  std::unique_ptr<platform::capture::Registration> registration_;
};

// The application's one camera source: lists the cameras, chooses one, runs one capture session and
// hands every frame to the tracker on the camera queue "marrowby.camera". Observable state is
// assigned on the main thread only; configurations, the session stop and frame delivery run on the
// queue, which therefore never delivers a frame while a configuration runs.
class CameraCapture : public std::enable_shared_from_this<CameraCapture> {
 public:
  using FrameHandler = std::function<void(std::shared_ptr<platform::PixelBuffer>, platform::MediaTime)>;

  struct CaptureIdentity {
    std::string deviceID;
    int width = 640;
    int height = 480;
    bool operator==(const CaptureIdentity&) const = default;
  };

  // The application's own virtual camera, never captured for tracking.
  static constexpr const char* kVirtualCameraName = "kanvel Camera";
  static constexpr const char* kQueueLabel = "marrowby.camera";

  static std::shared_ptr<CameraCapture> create(std::shared_ptr<platform::capture::CaptureBackend> backend);
  ~CameraCapture();

  Published<bool> isRunning{false};
  Published<bool> authorizationDenied{false};
  Published<std::string> statusMessage{"Camera idle"};
  Published<bool> mirrorsPreview{false};
  Published<std::vector<CameraDeviceInfo>> availableDevices{{}};
  Published<std::string> selectedDeviceID{""};
  Published<std::string> selectedDeviceName{""};
  Published<bool> selectedDeviceIsContinuity{false};
  Published<CameraSelectionMode> selectionMode{CameraSelectionMode::manual};
  Published<CaptureResolutionPreset> resolutionPreset{CaptureResolutionPreset::vga};
  Published<int> activeWidth{640};
  Published<int> activeHeight{480};
  // Why the device in use shows something else than asked (the sample clip could not be read and a
  // test pattern stands in); empty when nothing is amiss. Configuring the device again retries.
  Published<std::string> sourceProblem{""};

  // Main thread.
  void applyPreferences(AppPreferences& preferences);
  void selectDevice(const std::string& uniqueID);
  void setMirrorOverride(bool enabled, bool mirrored);
  void start();
  void stop();
  void selectResolution(CaptureResolutionPreset preset);

  // Any thread.
  void setFrameHandler(FrameHandler handler);
  CaptureIdentity captureIdentity() const;

  // What the preview shows in place of the session drawing into a layer.
  std::shared_ptr<CameraFrameMailbox> session() const { return mailbox_; }
  platform::SerialQueue& sessionQueue() { return sessionQueue_; }

  // Exposed for the device-side rules and their tests.
  static CameraDeviceInfo deviceInfo(const platform::capture::CaptureDevice& device);
  static bool isOwnVirtualCamera(const platform::capture::CaptureDevice& device);
  bool hasSystemPreferredObserver() const { return systemPreferredObserver_ != nullptr; }
  bool hasDeviceChangeObservers() const { return !deviceChangeObservers_.empty(); }

 private:
  explicit CameraCapture(std::shared_ptr<platform::capture::CaptureBackend> backend);

  struct PendingConfiguration {
    std::string deviceID;
    CaptureResolutionPreset preset;
    CameraSelectionMode selectionMode;
  };

  // Device side.
  std::vector<platform::capture::CaptureDevice> discoverDevices() const;
  void refreshDeviceList();
  std::optional<platform::capture::CaptureDevice> resolveDevice(
      const std::vector<platform::capture::CaptureDevice>& devices, const std::string& preferredID,
      CameraSelectionMode mode) const;
  void refreshMirroringPublished();
  void updateSystemPreferredObserver();
  void installDeviceChangeObservers();
  void teardownObservers();
  void handleDeviceAvailabilityChanged();
  void handleSystemPreferredCameraChanged();

  // Capture side.
  bool requestAccessIfNeeded();
  void queueConfiguration();
  void configureAndStart(const PendingConfiguration& pending, uint64_t request);
  void applyFormat(const platform::capture::CaptureDevice& device, CaptureResolutionPreset preset);
  void applyFrameRateSafely(const platform::capture::CaptureDevice& device,
                            const platform::capture::CaptureFormat& format);
  void setSessionPresetSafely();
  void deliverFrame(uint64_t generation, std::shared_ptr<platform::PixelBuffer> buffer, platform::MediaTime time);

  std::shared_ptr<platform::capture::CaptureBackend> backend_;
  platform::SerialQueue sessionQueue_{kQueueLabel};
  std::unique_ptr<platform::capture::CaptureSession> session_;
  std::shared_ptr<CameraFrameMailbox> mailbox_ = std::make_shared<CameraFrameMailbox>();

  mutable std::mutex handlerLock_;
  FrameHandler frameHandler_;

  bool preferredMirroring_ = false;
  bool mirrorOverrideEnabled_ = false;
  bool mirrorOverrideValue_ = true;
  std::string pendingDeviceID_;
  CaptureResolutionPreset pendingPreset_ = CaptureResolutionPreset::vga;
  CameraSelectionMode pendingSelectionMode_ = CameraSelectionMode::manual;
  uint64_t configurationGeneration_ = 0;  // camera queue only
  // Counts the configurations and stops asked for (on the main thread). A configuration that waits
  // for something slow gives up once a later request exists, so that request runs at once.
  std::atomic<uint64_t> requests_{0};
  // Set with a permission refusal; the next frame that arrives clears the refusal again, since a
  // reconfiguration (hot-plug, another preferred camera) may open the camera without a new start().
  std::atomic<bool> deniedUntilFrames_{false};
  // Frames of the current configuration, for the capture domain's log lines.
  std::atomic<uint64_t> framesDelivered_{0};
  mutable std::mutex identityLock_;
  CaptureIdentity identity_;

  std::unique_ptr<SystemPreferredCameraObserver> systemPreferredObserver_;
  std::vector<std::unique_ptr<platform::capture::Registration>> deviceChangeObservers_;
};

}  // namespace kanvel
