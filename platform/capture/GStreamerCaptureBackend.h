#pragma once

#include "platform/capture/CaptureBackend.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace kanvel::platform::capture {

inline constexpr const char* kSampleDeviceID = "sample-clip";
inline constexpr const char* kSampleDeviceName = "Sample clip";
// Debian's opencv-doc ships this face clip; the sample device plays it on machines without a camera.
inline constexpr const char* kDefaultSampleClipPath = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

// What a look at the sample clip found: missing (no such file), readable at its own size, or
// present but unreadable, with the reason.
struct SampleClipInfo {
  enum class State { missing, readable, unreadable };
  State state = State::missing;
  int width = 0;
  int height = 0;
  std::string problem;

  bool operator==(const SampleClipInfo&) const = default;
};

// Reads the clip's size. It may take long (a first start builds GStreamer's plugin registry, a busy
// machine decodes slowly, a damaged file keeps the decoder busy), so it runs on a thread of its own
// that nothing joins, never while devices are listed. A stop request means nobody waits for the
// answer any more (another camera was chosen, the application quits): a probe should end soon after.
using SampleClipProbe = std::function<SampleClipInfo(const std::filesystem::path&, std::stop_token)>;

// The probe the application uses: GStreamer's discoverer, given a minute before it gives up, and
// stopped at once on a stop request.
SampleClipInfo probeSampleClipFile(const std::filesystem::path& path, std::stop_token stop = {});

// Cameras through GStreamer: the video sources of V4L2's device provider, never the application's own
// output (see isOwnOutputDevice), plus the sample device, which plays the face clip in a loop at its own size and
// 30 fps, or a moving test pattern at 640×480 when the clip is missing or cannot be read. Frames
// leave every session as NV12 full range ('420f') at no more than 30 per second.
class GStreamerCaptureBackend final : public CaptureBackend {
 public:
  struct Options {
    std::filesystem::path sampleClipPath = kDefaultSampleClipPath;
    bool includeSampleDevice = true;
    bool includeSystemDevices = true;
    SampleClipProbe probeSampleClip = probeSampleClipFile;
  };

  static std::shared_ptr<GStreamerCaptureBackend> create(Options options);
  static std::shared_ptr<GStreamerCaptureBackend> create() { return create(Options{}); }
  ~GStreamerCaptureBackend() override;

  AccessStatus accessStatus() override;
  bool requestAccess() override;
  std::vector<CaptureDevice> discoverDevices() override;
  std::optional<CaptureDevice> defaultDevice() override;
  std::optional<CaptureDevice> systemPreferredCamera() override;
  void setUserPreferredCamera(const std::string& uniqueID) override;
  std::unique_ptr<Registration> watchConnected(std::function<void()> handler) override;
  std::unique_ptr<Registration> watchDisconnected(std::function<void()> handler) override;
  std::unique_ptr<Registration> watchSystemPreferredCamera(std::function<void()> handler) override;
  std::unique_ptr<CaptureSession> makeSession(SerialQueue& queue) override;

  struct Impl;

 private:
  explicit GStreamerCaptureBackend(Options options);
  std::shared_ptr<Impl> impl_;
};

// Whether a device is the application's own output rather than a camera: "kanvel Camera" by name,
// or a v4l2loopback device (the camera service writes to every one it finds).
bool isOwnOutputDevice(const std::string& displayName, const std::string& v4l2Driver);

// The formats a device's caps describe, in caps order (exposed for tests of the caps reading).
std::vector<CaptureFormat> formatsFromCapsDescription(const std::string& description);

}  // namespace kanvel::platform::capture
