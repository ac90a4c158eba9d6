#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "preferences/CameraPaneTarget.h"
#include "settings/AppPreferences.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"
#include "tracking/records/TrackingSnapshotSource.h"

#include <memory>
#include <string>
#include <vector>

namespace kanvel::testing {

// A settings store over a domain of its own, with no use mode stored unless the test stores one.
struct PreferencesFixture {
  PreferencesFixture() : domain("p", dir.path()), preferences(domain, std::make_shared<FakeAvatarSelection>()) {
    preferences.useModeRaw = std::string();  // start-up chooses a mode for a fresh store
  }
  TempDir dir;
  platform::DefaultsDomain domain;
  AppPreferences preferences;
};

// A camera and tracker that record what the pane asks of them, in order.
class FakeCameraTarget final : public CameraPaneTarget {
 public:
  std::vector<CameraDeviceInfo> availableDevices() const override { return devices; }
  std::string selectedDeviceID() const override { return cameraDeviceID; }
  std::string selectedDeviceName() const override { return cameraDeviceName; }
  int activeWidth() const override { return width; }
  int activeHeight() const override { return height; }
  void invalidateIntrinsicsCache() override { calls.push_back("invalidate"); }
  void selectDevice(const std::string& id) override { calls.push_back("selectDevice " + id); }
  void selectResolution(CaptureResolutionPreset preset) override {
    calls.push_back("selectResolution " + std::string(rawValue(preset)));
  }
  void applyMirror(AppPreferences&, bool overrideEnabled, bool mirrored) override {
    calls.push_back(std::string("mirror ") + (overrideEnabled ? "on " : "off ") + (mirrored ? "mirrored" : "plain"));
  }
  void requestIntrinsicsReestimate() override { calls.push_back("reestimate"); }
  std::string intrinsicsActivity() const override { return activity; }
  std::optional<CameraIntrinsicsExportDocument> makeExportDocument() const override { return document; }

  std::vector<CameraDeviceInfo> devices;
  std::string cameraDeviceID;
  std::string cameraDeviceName;
  int width = 640, height = 480;
  std::optional<CameraIntrinsicsExportDocument> document;
  std::string activity;
  std::vector<std::string> calls;
};

// A face tracker that counts the preference re-reads and serves a fixed snapshot.
class FakeSnapshotSource final : public TrackingSnapshotSource {
 public:
  void start(AppPreferences&) override {}
  void stop() override {}
  void applyTrackingPreferences(AppPreferences&) override { ++applied; }
  const TrackingSnapshot& snapshot() const override { return current; }
  std::optional<HandTrackingUnavailability> handTrackingUnavailability() const override { return hands; }
  std::optional<files::RefusedFile> faceEngineRefusal() const override { return engineRefused; }
  std::optional<FaceModelFailure> faceModelFailure() const override { return modelFailure; }
  // As the tracker announces a refusal: with the snapshot that says the engine is unavailable.
  void refuseEngine(files::RefusedFile refused) {
    engineRefused = std::move(refused);
    current.status = "AppleCVA unavailable";
    signalSnapshotChanged.emit(current);
  }
  TrackingSnapshot current;
  std::optional<HandTrackingUnavailability> hands;
  std::optional<files::RefusedFile> engineRefused;
  std::optional<FaceModelFailure> modelFailure;
  int applied = 0;
};

}  // namespace kanvel::testing
