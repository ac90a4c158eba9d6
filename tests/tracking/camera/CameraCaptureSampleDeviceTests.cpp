#include "tracking/camera/CameraCapture.h"
#include "support/FakeAvatarSelection.h"

#include "platform/capture/GStreamerCaptureBackend.h"
#include "platform/dispatch/MainThread.h"
#include "settings/AppPreferences.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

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

}  // namespace
}  // namespace kanvel
