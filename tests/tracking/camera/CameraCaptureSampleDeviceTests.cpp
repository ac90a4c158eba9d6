#include "tracking/camera/CameraCapture.h"
#include "support/FakeAvatarSelection.h"

#include "platform/capture/GStreamerCaptureBackend.h"
#include "platform/dispatch/MainThread.h"
#include "support/HeldClipProbe.h"
#include "settings/AppPreferences.h"
#include "tracking/camera/FakeCaptureBackend.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>

namespace kanvel {
namespace {

using platform::MediaTime;
using platform::PixelBuffer;

struct Collected {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::shared_ptr<PixelBuffer>> buffers;
  std::vector<MediaTime> times;
  std::vector<std::string> queueLabels;
};

// The whole road from GStreamer to the frame handler with the sample device, as on a machine
// without a camera.
TEST(CameraCaptureSampleDeviceTests, CapturesSixtyFramesFromTheSampleDevice) {
  platform::DefaultsDomain domain("sample-device", std::filesystem::path(g_get_user_config_dir()) / "sample-device");
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.selectionModeRaw.set("manual");
  preferences.selectedDeviceID.set("sample-clip");

  platform::capture::GStreamerCaptureBackend::Options options;
  options.includeSystemDevices = false;  // the same devices on every machine
  auto capture = CameraCapture::create(platform::capture::GStreamerCaptureBackend::create(options));

  constexpr size_t kFrames = 60;
  Collected collected;
  capture->setFrameHandler([&](std::shared_ptr<PixelBuffer> buffer, MediaTime time) {
    std::lock_guard lock(collected.mutex);
    if (collected.buffers.size() >= kFrames) return;
    collected.buffers.push_back(std::move(buffer));
    collected.times.push_back(time);
    collected.queueLabels.push_back(platform::SerialQueue::currentLabel());
    collected.arrived.notify_all();
  });
  capture->applyPreferences(preferences);
  capture->start();
  platform::MainThread::runUntil([&] { return capture->statusMessage.get() != "Camera idle"; });

  EXPECT_EQ(capture->statusMessage.get(), "Camera \u00B7 Sample clip \u00B7 720\u00D7528");
  EXPECT_TRUE(capture->isRunning.get());
  EXPECT_EQ(capture->selectedDeviceID.get(), "sample-clip");
  EXPECT_EQ(capture->activeWidth.get(), 720);
  EXPECT_EQ(capture->activeHeight.get(), 528);
  ASSERT_EQ(capture->availableDevices.get().size(), 1u);
  EXPECT_EQ(capture->availableDevices.get()[0].localizedName, "Sample clip");
  EXPECT_EQ(capture->availableDevices.get()[0].kind, CameraDeviceKind::sampleClip);
  EXPECT_EQ(capture->sourceProblem.get(), "");
  EXPECT_EQ(capture->captureIdentity(), (CameraCapture::CaptureIdentity{"sample-clip", 720, 528}));

  {
    std::unique_lock lock(collected.mutex);
    // A hang guard only, far beyond the two seconds sixty frames take.
    ASSERT_TRUE(collected.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return collected.buffers.size() >= kFrames; }));
  }
  capture->stop();
  platform::MainThread::runUntil([&] { return capture->statusMessage.get() == "Camera stopped"; });

  std::lock_guard lock(collected.mutex);
  for (size_t i = 0; i < kFrames; ++i) {
    const auto& buffer = *collected.buffers[i];
    EXPECT_EQ(platform::fourCharCodeString(buffer.pixelFormat()), "420f");
    EXPECT_EQ(buffer.width(), 720);
    EXPECT_EQ(buffer.height(), 528);
    EXPECT_EQ(collected.queueLabels[i], "marrowby.camera");
    ASSERT_TRUE(collected.times[i].isValid());
    if (i == 0) continue;
    const double step = collected.times[i].seconds() - collected.times[i - 1].seconds();
    EXPECT_GT(step, 0.0) << "presentation times rise, frame " << i;
    // At most 30 per second: no two frames closer than a thirtieth (less a millisecond of rounding).
    EXPECT_GE(step, 1.0 / 30.0 - 0.001) << "frame " << i;
  }
  // The clip's 23.976 frames a second raised to 30 repeat about one frame in five: a repeat comes
  // as the very buffer delivered before it, and a new buffer always holds a new picture.
  auto samePicture = [](PixelBuffer& a, PixelBuffer& b) {
    platform::PixelBufferLock lockA(a, PixelBuffer::LockMode::readOnly), lockB(b, PixelBuffer::LockMode::readOnly);
    for (size_t plane = 0; plane < 2; ++plane)
      for (int row = 0; row < a.heightOfPlane(plane); ++row)
        if (std::memcmp(a.baseAddressOfPlane(plane) + row * a.bytesPerRowOfPlane(plane),
                        b.baseAddressOfPlane(plane) + row * b.bytesPerRowOfPlane(plane),
                        static_cast<size_t>(a.widthOfPlane(plane)) * (plane == 0 ? 1 : 2)) != 0)
          return false;
    return true;
  };
  int repeats = 0;
  for (size_t i = 1; i < kFrames; ++i) {
    if (collected.buffers[i] == collected.buffers[i - 1]) ++repeats;
    else EXPECT_FALSE(samePicture(*collected.buffers[i], *collected.buffers[i - 1])) << "frame " << i << " repeats unnoticed";
  }
  EXPECT_GE(repeats, 6);
  EXPECT_LE(repeats, 18);

  // The picture is the clip, not a blank frame: the middle row's luma varies.
  auto& last = *collected.buffers.back();
  platform::PixelBufferLock bufferLock(last, PixelBuffer::LockMode::readOnly);
  const uint8_t* middleRow = last.baseAddressOfPlane(0) + last.bytesPerRowOfPlane(0) * (last.height() / 2);
  const auto [low, high] = std::minmax_element(middleRow, middleRow + last.width());
  EXPECT_GT(*high - *low, 20);
}

// The first frame the sample device delivers from `clip`, or null after a minute without one.
std::shared_ptr<PixelBuffer> firstFrameOf(const std::filesystem::path& clip, const std::string& name) {
  platform::DefaultsDomain domain(name, std::filesystem::path(g_get_user_config_dir()) / name);
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.selectionModeRaw.set("manual");
  preferences.selectedDeviceID.set("sample-clip");
  platform::capture::GStreamerCaptureBackend::Options options;
  options.includeSystemDevices = false;
  options.sampleClipPath = clip;
  auto capture = CameraCapture::create(platform::capture::GStreamerCaptureBackend::create(options));
  Collected collected;
  capture->setFrameHandler([&](std::shared_ptr<PixelBuffer> buffer, MediaTime) {
    std::lock_guard lock(collected.mutex);
    // Past the first few frames, which an encoder may still be settling on.
    if (collected.buffers.size() < 5) collected.buffers.push_back(std::move(buffer));
    collected.arrived.notify_all();
  });
  capture->applyPreferences(preferences);
  capture->start();
  platform::MainThread::runUntil([&] { return capture->statusMessage.get() != "Camera idle"; });
  std::shared_ptr<PixelBuffer> frame;
  {
    std::unique_lock lock(collected.mutex);
    if (collected.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return collected.buffers.size() >= 5; }))
      frame = collected.buffers.back();
  }
  capture->stop();
  platform::MainThread::runUntil([&] { return capture->statusMessage.get() == "Camera stopped"; });
  return frame;
}

// Whatever range and matrix a clip has, the trackers get BT.601 in full range ('420f'): a clip in
// video range comes stretched (its white 255, its black 0), and one made with BT.709 has its colours
// turned into BT.601's (pure red: Y' 76, Cb 85, Cr 255).
TEST(CameraCaptureSampleDeviceTests, FramesAreFullRangeBT601WhateverTheClipsColours) {
  struct Case {
    const char* clip;
    int x, y;  // a pixel inside one colour
    int expectedY, expectedCb, expectedCr;
  };
  const Case cases[] = {
      {"halves-601-video.mp4", 32, 8, 255, 128, 128},
      {"halves-601-video.mp4", 32, 40, 0, 128, 128},
      {"red-709-video.mp4", 32, 24, 76, 85, 255},
  };
  const std::filesystem::path data = std::filesystem::path(std::getenv("KANVEL_TEST_DATA_DIR")) / "capture";
  for (const Case& c : cases) {
    const auto frame = firstFrameOf(data / c.clip, std::string("colours-") + std::to_string(c.y));
    ASSERT_TRUE(frame) << c.clip << ": no frame";
    EXPECT_EQ(platform::fourCharCodeString(frame->pixelFormat()), "420f");
    platform::PixelBufferLock lock(*frame, PixelBuffer::LockMode::readOnly);
    const int luma = frame->baseAddressOfPlane(0)[c.y * frame->bytesPerRowOfPlane(0) + c.x];
    const uint8_t* pair = frame->baseAddressOfPlane(1) + (c.y / 2) * frame->bytesPerRowOfPlane(1) + (c.x / 2) * 2;
    EXPECT_NEAR(luma, c.expectedY, 3) << c.clip << " at " << c.x << "," << c.y;
    EXPECT_NEAR(pair[0], c.expectedCb, 3) << c.clip << " Cb";
    EXPECT_NEAR(pair[1], c.expectedCr, 3) << c.clip << " Cr";
  }
}

// A clip that cannot be read is told (the main window shows it) and read again when the sample device
// is chosen again, here once the file has become a readable clip.
TEST(CameraCaptureSampleDeviceTests, AnUnreadableClipIsToldAndReadAgainWhenChosenAgain) {
  platform::DefaultsDomain domain("sample-bad", std::filesystem::path(g_get_user_config_dir()) / "sample-bad");
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.selectionModeRaw.set("manual");
  preferences.selectedDeviceID.set("sample-clip");
  const auto clip = std::filesystem::path(g_get_user_cache_dir()) / "unreadable-sample.avi";
  std::filesystem::create_directories(clip.parent_path());
  { std::ofstream(clip) << "not a video"; }

  platform::capture::GStreamerCaptureBackend::Options options;
  options.includeSystemDevices = false;
  options.sampleClipPath = clip;
  auto capture = CameraCapture::create(platform::capture::GStreamerCaptureBackend::create(options));
  capture->applyPreferences(preferences);
  capture->start();
  platform::MainThread::runUntil([&] { return !capture->sourceProblem.get().empty(); });
  EXPECT_EQ(capture->activeWidth.get(), 640) << "the test pattern plays meanwhile";
  EXPECT_TRUE(capture->isRunning.get());

  std::filesystem::copy_file(platform::capture::kDefaultSampleClipPath, clip, std::filesystem::copy_options::overwrite_existing);
  capture->selectDevice("sample-clip");
  platform::MainThread::runUntil([&] { return capture->sourceProblem.get().empty(); });
  EXPECT_EQ(capture->activeWidth.get(), 720);
  EXPECT_EQ(capture->activeHeight.get(), 528);
  capture->stop();
  platform::MainThread::runUntil([&] { return capture->statusMessage.get() == "Camera stopped"; });
}

using namespace platform::capture;

// The sample device through GStreamer beside a scripted USB camera: one session that hands each
// configuration to the GStreamer session when the sample is chosen and to the scripted one otherwise.
class SampleBesideACamera final : public CaptureBackend {
 public:
  explicit SampleBesideACamera(GStreamerCaptureBackend::Options options)
      : sample_(GStreamerCaptureBackend::create(std::move(options))) {}

  static CaptureDevice camera() {
    CaptureDevice device;
    device.uniqueID = "usb-camera";
    device.localizedName = "USB camera";
    device.bus = DeviceBus::usb;
    device.formats = {{640, 480, "video/x-raw:YUY2", {frameRateRange(30, 1, 30, 1)}}};
    return device;
  }

  AccessStatus accessStatus() override { return AccessStatus::authorized; }
  bool requestAccess() override { return true; }
  std::vector<CaptureDevice> discoverDevices() override {
    auto devices = sample_->discoverDevices();
    devices.insert(devices.begin(), camera());
    return devices;
  }
  std::optional<CaptureDevice> defaultDevice() override { return camera(); }
  std::optional<CaptureDevice> systemPreferredCamera() override { return camera(); }
  void setUserPreferredCamera(const std::string&) override {}
  std::unique_ptr<Registration> watchConnected(std::function<void()>) override { return std::make_unique<Registration>(); }
  std::unique_ptr<Registration> watchDisconnected(std::function<void()>) override { return std::make_unique<Registration>(); }
  std::unique_ptr<Registration> watchSystemPreferredCamera(std::function<void()>) override {
    return std::make_unique<Registration>();
  }
  std::unique_ptr<CaptureSession> makeSession(platform::SerialQueue& queue) override {
    return std::make_unique<Session>(sample_->makeSession(queue),
                                     std::make_unique<testing::FakeCaptureSession>(std::make_shared<testing::FakeSessionState>()));
  }

 private:
  class Session final : public CaptureSession {
   public:
    Session(std::unique_ptr<CaptureSession> sample, std::unique_ptr<CaptureSession> camera)
        : sample_(std::move(sample)), camera_(std::move(camera)), active_(camera_.get()) {}
    void beginConfiguration() override {
      sample_->beginConfiguration();
      camera_->beginConfiguration();
    }
    void removeAll() override {
      sample_->removeAll();
      camera_->removeAll();
    }
    InputResult setInput(const CaptureDevice& device) override {
      active_ = device.isSample ? sample_.get() : camera_.get();
      return active_->setInput(device);
    }
    bool lockForConfiguration() override { return active_->lockForConfiguration(); }
    void unlockForConfiguration() override { active_->unlockForConfiguration(); }
    void setActiveFormat(size_t index) override { active_->setActiveFormat(index); }
    void setFrameDuration(platform::MediaTime duration) override { active_->setFrameDuration(duration); }
    void setPreset640x480() override { active_->setPreset640x480(); }
    void setFrameCallback(FrameCallback callback) override { active_->setFrameCallback(std::move(callback)); }
    void setAbandonCheck(std::function<bool()> superseded) override { active_->setAbandonCheck(std::move(superseded)); }
    void commitConfiguration() override { active_->commitConfiguration(); }
    void startRunning() override { active_->startRunning(); }
    void stopRunning() override { active_->stopRunning(); }
    bool isRunning() const override { return active_->isRunning(); }
    int activeWidth() const override { return active_->activeWidth(); }
    int activeHeight() const override { return active_->activeHeight(); }
    std::string sourceProblem() const override { return active_->sourceProblem(); }

   private:
    std::unique_ptr<CaptureSession> sample_, camera_;
    CaptureSession* active_;
  };

  std::shared_ptr<GStreamerCaptureBackend> sample_;
};

// Runs the main loop until `done` holds; the limit is a hang guard far beyond the need.
bool runUntil(const std::function<bool()>& done) {
  bool expired = false;
  const guint guard = g_timeout_add_seconds(
      30, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired);
  platform::MainThread::runUntil([&] { return done() || expired; });
  if (!expired) g_source_remove(guard);
  return done();
}

// While the sample clip's probe hangs, choosing the USB camera is served next: the sample's
// configuration gives up (publishing nothing), the probe is asked to stop, and the camera runs. Back
// on the sample, whose new reading hangs as well, stopping (as quitting does) is served next too.
TEST(CameraCaptureSampleDeviceTests, AHangingProbeHoldsUpNeitherAnotherCameraNorTheStop) {
  platform::DefaultsDomain domain("sample-stuck", std::filesystem::path(g_get_user_config_dir()) / "sample-stuck");
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.selectionModeRaw.set("manual");
  preferences.selectedDeviceID.set("sample-clip");
  kanvel::testing::HeldClipProbe probe(
      [](const std::filesystem::path&) { return SampleClipInfo{SampleClipInfo::State::unreadable, 0, 0, "released"}; },
      [] { platform::MainThread::post([] {}); });  // wakes a main loop that waits for the call
  GStreamerCaptureBackend::Options options;
  options.includeSystemDevices = false;
  options.probeSampleClip = probe.probe();
  auto capture = CameraCapture::create(std::make_shared<SampleBesideACamera>(options));
  std::vector<std::string> statuses;
  capture->statusMessage.signalChanged.connect([&](const std::string& status) { statuses.push_back(status); });

  capture->applyPreferences(preferences);
  capture->start();
  ASSERT_TRUE(runUntil([&] { return probe.calls() == 1; }));
  using Clock = std::chrono::steady_clock;
  const auto chosen = Clock::now();
  capture->selectDevice("usb-camera");
  const std::string cameraRunning = "Camera \u00B7 USB camera \u00B7 640\u00D7480";
  ASSERT_TRUE(runUntil([&] { return capture->statusMessage.get() == cameraRunning; }));
  const auto served = Clock::now();
  EXPECT_EQ(statuses, std::vector<std::string>{cameraRunning}) << "nothing published for the sample given up";
  EXPECT_TRUE(capture->isRunning.get());
  EXPECT_EQ(capture->captureIdentity(), (CameraCapture::CaptureIdentity{"usb-camera", 640, 480}));
  EXPECT_TRUE(probe.stopRequested(0));

  capture->selectDevice("sample-clip");
  ASSERT_TRUE(runUntil([&] { return probe.calls() == 2; }));
  const auto quitting = Clock::now();
  capture->stop();
  ASSERT_TRUE(runUntil([&] { return capture->statusMessage.get() == "Camera stopped"; }));
  EXPECT_FALSE(capture->isRunning.get());
  EXPECT_TRUE(probe.stopRequested(1));
  capture.reset();  // joins the camera queue, which has nothing left to wait for
  const auto gone = Clock::now();
  probe.release();
  // Reported, not asserted: how long the choice and the stop took with the probe hanging.
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::printf("another camera served %lld ms after the choice; stopped and released %lld ms after the stop\n",
              static_cast<long long>(ms(served - chosen)), static_cast<long long>(ms(gone - quitting)));
}

}  // namespace
}  // namespace kanvel
