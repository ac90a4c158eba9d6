#include "tracking/facetracker/FaceTrackerModel.h"
#include "support/FakeAvatarSelection.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/capture/GStreamerCaptureBackend.h"
#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "settings/AppPreferences.h"

namespace kanvel {
namespace {

size_t countJSONLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  size_t count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << path << " line " << count + 1 << ": " << line;
  }
  return count;
}

// The whole road of a machine without a camera: the sample device through GStreamer, the face
// rectangles and the real face-kit engine, for five seconds of capture.
TEST(FaceTrackerSampleDevice, TracksTheSampleClipThroughTheRealEngine) {
  const std::filesystem::path config = std::filesystem::path(g_get_user_config_dir()) / "face-tracker-sample";
  platform::DefaultsDomain domain("face-tracker-sample", config);
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.useModeRaw.set("faceLink");
  preferences.selectionModeRaw.set("manual");
  preferences.selectedDeviceID.set("sample-clip");

  platform::capture::GStreamerCaptureBackend::Options options;
  options.includeSystemDevices = false;
  const auto logDir = std::filesystem::path(g_get_user_cache_dir()) / "face-tracker-sample-logs";
  std::filesystem::remove_all(logDir);
  std::filesystem::create_directories(logDir);

  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = CameraCapture::create(platform::capture::GStreamerCaptureBackend::create(options));
  dependencies.intrinsicsDefaults = &domain;
  dependencies.diagnosticsPaths = {logDir / "timing.jsonl", logDir / "input.jsonl", logDir / "head.jsonl"};
  auto model = FaceTrackerModel::create(std::move(dependencies), time::GLibClock::shared());

  std::vector<TrackingSnapshot> published;
  model->signalSnapshotChanged.connect([&](const TrackingSnapshot& s) { published.push_back(s); });
  model->start(preferences);

  // Measured from the first frame through the engine; the guard only stops a hang.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> firstEngineFrame;
  const auto guard = Clock::now() + std::chrono::seconds(60);
  size_t firstIndex = 0;
  platform::MainThread::runUntil([&] {
    if (!firstEngineFrame) {
      for (size_t i = 0; i < published.size(); ++i) {
        if (published[i].faceKitMs > 0) {
          firstEngineFrame = Clock::now();
          firstIndex = i;
          break;
        }
      }
    }
    if (Clock::now() > guard) return true;
    return firstEngineFrame && Clock::now() - *firstEngineFrame >= std::chrono::seconds(5);
  });
  model->stop();
  platform::MainThread::runUntil([&] { return model->camera().statusMessage.get() == "Camera stopped"; });
  model->processQueue().sync([] {});
  bool drained = false;
  platform::MainThread::post([&] { drained = true; });
  platform::MainThread::runUntil([&] { return drained; });

  ASSERT_TRUE(firstEngineFrame) << "no frame reached the engine; last status "
                                << (published.empty() ? "none" : published.back().status);
  EXPECT_TRUE(model->bridgeReady.get());
  const std::vector<TrackingSnapshot> window(published.begin() + static_cast<long>(firstIndex), published.end());
  size_t tracked = 0;
  double fpsSum = 0;
  for (const auto& s : window) {
    if (s.trackedFaceCount > 0) ++tracked;
    fpsSum += s.fps;
    EXPECT_EQ(s.imageSize, (Size2d{720, 528}));
    EXPECT_EQ(s.cameraIntrinsicsSource, "fallback");
    EXPECT_EQ(s.cameraIntrinsicsWidth, 720);
    // The read-out shows the engine's time for the result on screen, never a repeat's 0 ms.
    EXPECT_GT(s.latencyMs, 0.0);
  }
  const double meanFps = fpsSum / static_cast<double>(window.size());
  std::cout << "published " << window.size() << " snapshots in 5 s, mean rate " << meanFps << " fps, tracked "
            << tracked << "\n";
  // One snapshot per processed frame, at the camera's rate: the clip plays at 30 frames per second,
  // the mailbox drops (never queues) a frame that arrives while another is processed, and no more
  // snapshots appear than the camera delivered frames (a few for the edges of the window). The lower bound is loose on purpose (a third of the
  // camera's rate) so that a busy machine does not fail it; the benchmark holds the speed goals.
  EXPECT_GE(window.size(), 5u * 30u / 3u);
  EXPECT_LE(window.size(), 5u * 30u + 6u);
  EXPECT_GT(tracked * 2, window.size()) << "the face is tracked on most frames";
  EXPECT_EQ(model->snapshot().blendshapes.size(), 51u);

  // A timing record an engine frame. The clip's 23.976 frames a second raised to 30 repeat 67 of
  // every 337 frames; a repeat is not tracked again and its snapshot is the tracked frame's own,
  // latency included, so it announces nothing: every snapshot announced is one engine frame.
  const size_t timingLines = countJSONLines(logDir / "timing.jsonl");
  EXPECT_NEAR(static_cast<double>(timingLines) / static_cast<double>(window.size()), 1.0, 0.06);
  const size_t inputLines = countJSONLines(logDir / "input.jsonl");
  EXPECT_EQ(inputLines, (timingLines + 29) / 30);
  EXPECT_GT(countJSONLines(logDir / "head.jsonl"), window.size() / 5 - 1);
}

}  // namespace
}  // namespace kanvel
