#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/video/MediaTime.h"
#include "platform/video/PixelBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::platform {
class SerialQueue;
}

// The camera platform as the capture logic sees it: devices, their formats, and one session that
// captures a chosen format. The GStreamer form lives in GStreamerCaptureBackend; tests use a fake.
namespace kanvel::platform::capture {

enum class AccessStatus { authorized, notDetermined, denied, restricted };

enum class InputResult { opened, permissionDenied, unavailable };

// Called with each frame, on the queue the session was made for, one frame at a time.
using FrameCallback = std::function<void(std::shared_ptr<PixelBuffer>, MediaTime)>;

// A capture session. Every method runs on the session's queue, as one configuration at a time:
// beginConfiguration, removeAll, setInput, (lockForConfiguration, setActiveFormat, setFrameDuration,
// unlock) or setPreset640x480, setFrameCallback, setAbandonCheck, commitConfiguration, startRunning.
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;

  virtual void beginConfiguration() = 0;
  // Stops the stream and forgets the input, the format and the frame callback. Frames of the
  // stream so far are never delivered after this returns.
  virtual void removeAll() = 0;
  virtual InputResult setInput(const CaptureDevice& device) = 0;
  virtual bool lockForConfiguration() = 0;
  virtual void unlockForConfiguration() = 0;
  virtual void setActiveFormat(size_t formatIndex) = 0;
  // Both the shortest and the longest frame duration; the stream runs at exactly this rate.
  virtual void setFrameDuration(MediaTime duration) = 0;
  // No format chosen: ask for 640×480 at the camera's own rate.
  virtual void setPreset640x480() = 0;
  virtual void setFrameCallback(FrameCallback callback) = 0;
  // Asked again and again while the configuration waits for something slow (the sample clip being
  // read, its first picture): whether a later configuration or a stop has been asked for since. Once
  // it answers true the configuration gives up and builds nothing, so the queue is free for what was
  // asked next. Set before commitConfiguration; without one a configuration waits out its limits.
  virtual void setAbandonCheck(std::function<bool()> superseded) { (void)superseded; }
  virtual void commitConfiguration() = 0;
  virtual void startRunning() = 0;
  virtual void stopRunning() = 0;
  virtual bool isRunning() const = 0;
  // The size frames will have: the active format's, the preset's, or 0 × 0 without an input.
  virtual int activeWidth() const = 0;
  virtual int activeHeight() const = 0;
  // Why the input shows something other than it should after starting (the sample clip could not
  // be read and a test pattern stands in), in the platform's words; empty when nothing is amiss.
  virtual std::string sourceProblem() const { return {}; }
};

// A registration for device notifications; dropping it unregisters.
class Registration {
 public:
  virtual ~Registration() = default;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  virtual AccessStatus accessStatus() = 0;
  // Asks the user where the platform has such a prompt; answers whether access is granted.
  virtual bool requestAccess() = 0;

  // The cameras in the platform's order; the sample device comes after every real camera.
  virtual std::vector<CaptureDevice> discoverDevices() = 0;
  // What the platform names as its default camera when discovery lists none.
  virtual std::optional<CaptureDevice> defaultDevice() = 0;
  // The platform's preferred camera: the user's last pick while it is present, else the first
  // built-in, else the first real camera; never the sample device.
  virtual std::optional<CaptureDevice> systemPreferredCamera() = 0;
  virtual void setUserPreferredCamera(const std::string& uniqueID) = 0;

  // Device hot-plug and preferred-camera changes, delivered on the main thread.
  virtual std::unique_ptr<Registration> watchConnected(std::function<void()> handler) = 0;
  virtual std::unique_ptr<Registration> watchDisconnected(std::function<void()> handler) = 0;
  virtual std::unique_ptr<Registration> watchSystemPreferredCamera(std::function<void()> handler) = 0;

  // A session that delivers frames on `queue`.
  virtual std::unique_ptr<CaptureSession> makeSession(SerialQueue& queue) = 0;
};

}  // namespace kanvel::platform::capture
