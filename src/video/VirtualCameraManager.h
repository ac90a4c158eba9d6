#pragma once

#include "settings/Observable.h"
#include "video/FrameBytes.h"
#include "video/FrameSenderPort.h"
#include "video/FrameSinkPort.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// The single switch between the avatar renderer and the video outputs: every rendered frame goes to
// exactly one of the virtual-camera sink, the NDI sender, the frame-sharing server, or nowhere. It
// also drives the renderer's capture switch, and holds the camera extension's phase. One instance
// for the process; main thread only.
class VirtualCameraManager {
 public:
  enum class OutputRoute { off, virtualCamera, ndi, syphon };
  enum class ExtensionPhase { unknown, notInstalled, awaitingApproval, installed, needsReboot };

  // (enabled, maximum frames per second, width, height)
  using CaptureSwitch = std::function<void(bool, int64_t, int64_t, int64_t)>;

  struct Outputs {
    FrameSinkPort& sink;
    FrameSenderPort& ndi;
    FrameSenderPort& syphon;
  };

  static VirtualCameraManager& shared();
  explicit VirtualCameraManager(Outputs outputs);
  VirtualCameraManager(const VirtualCameraManager&) = delete;
  VirtualCameraManager& operator=(const VirtualCameraManager&) = delete;

  Observable<ExtensionPhase> extensionPhase{ExtensionPhase::unknown};
  Observable<OutputRoute> outputRoute{OutputRoute::off};
  Observable<bool> isSinkRunning{false};
  Observable<std::optional<std::string>> lastError;
  Observable<int64_t> framesIngested{0};
  Observable<bool> mirrorOutput{false};
  // RGBA frames for the virtual camera are flattened over opaque black first.
  bool compositeTransparentOntoBlack = false;

  void applyOutputRoute(OutputRoute route);

  // `owner` only identifies the binder; it is never dereferenced or kept alive.
  void bindCaptureControl(const void* owner, CaptureSwitch captureSwitch);
  void unbindCaptureControl(const void* owner);

  // Straight-alpha RGBA rows of width × 4 bytes; flipVertical: the rows arrive bottom-up.
  void ingestRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical);
  // A complete JPEG file; only the virtual camera takes these.
  void ingestJPEG(const FrameBytes& bytes);

  // Until the camera extension can be queried, it reads as not installed.
  void refreshStatus();

  // A private copy flattened over black, or `bytes` itself when it is shorter than width × height × 4
  // or the size is invalid.
  static FrameBytes compositeRGBAOntoBlack(const FrameBytes& bytes, int64_t width, int64_t height);

  static const char* routeName(OutputRoute route);

  static constexpr int64_t kCaptureFramesPerSecond = 30;
  static constexpr int64_t kCaptureWidth = 1920;
  static constexpr int64_t kCaptureHeight = 1080;

 private:
  void stopOutputs();
  void startSenderRoute(FrameSenderPort& sender);
  bool startSink();
  void stopSink();
  void callCaptureSwitch();
  void noteFrameIngested();

  Outputs outputs_;
  CaptureSwitch captureEnabledBinding_;
  const void* captureBindOwner_ = nullptr;
  int64_t framesIngestedLogged_ = 0;
};

}  // namespace kanvel
