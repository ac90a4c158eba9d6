// One 1080p avatar frame through the routing into the virtual-camera sink's shared buffer, the path
// every rendered frame takes at 30 frames per second.
#include "platform/time/FakeClock.h"
#include "video/VirtualCameraManager.h"
#include "video/VirtualCameraSink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kanvel::FrameBytes;
using kanvel::VirtualCameraManager;
using kanvel::VirtualCameraSink;

// Taken from the manager, so the benchmark's frame follows its capture size if that changes.
constexpr int64_t kWidth = VirtualCameraManager::kCaptureWidth;
constexpr int64_t kHeight = VirtualCameraManager::kCaptureHeight;

// A device that takes every frame out at once, so the sink is ready again for the next one.
class DrainingChannel final : public VirtualCameraSink::Channel {
 public:
  explicit DrainingChannel(std::function<void()> consumed) : consumed_(std::move(consumed)) {}
  // The callback runs before the send reports success, so whoever calls this must cope with being
  // called back from inside its own send.
  bool sendFrame(uint64_t, uint64_t) override {
    consumed_();
    return true;
  }
  bool keepAlive() override { return true; }
  bool connected() const override { return true; }

 private:
  std::function<void()> consumed_;
};

// Makes the opener that hands the sink its channel. No device is contacted: the answer is set to
// `described`, and the sink's callback moves into the channel, which owns it from then on.
VirtualCameraSink::ChannelOpener drainingDevice() {
  return [](const kanvel::cmio::SharedFrameBuffer&, std::function<void()> consumed, kanvel::cmio::Interruption&) {
    kanvel::CameraServiceAnswer described;
    described.reply = kanvel::ServiceReply::described;
    return VirtualCameraSink::Opened{std::make_unique<DrainingChannel>(std::move(consumed)), described};
  };
}

// Fills the two sender places beside the virtual camera. It does no work and answers false to a
// frame, so it adds next to nothing to the figures.
class IdleSender final : public kanvel::FrameSenderPort {
 public:
  std::string preferredName() const override { return "bench"; }
  void start(const std::string&) override {}
  void stop() override {}
  std::optional<std::string> lastError() const override { return std::nullopt; }
  bool sendRGBA(const FrameBytes&, int64_t, int64_t, bool, bool) override { return false; }
};

// Completions are dropped without being called, so nothing in this benchmark may wait for one.
class NoInstaller final : public kanvel::CameraExtensionInstallerPort {
 public:
  void install(Completion) override {}
  void uninstall(Completion) override {}
  void status(StatusCompletion) override {}
};

// Alpha steps through 0 to 255 from pixel to pixel and the colour bytes vary with their index, so
// compositing meets each degree of transparency. Byte 7 is the alpha of pixel 1 and holds 1; byte
// 8 is a colour byte and holds 8 × 7 = 56.
FrameBytes halfTransparentFrame() {
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth * kHeight * 4));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 4 == 3 ? (i / 4) % 256 : i * 7);
  return kanvel::frameBytesOf(std::move(bytes));
}

// Arguments: composite over black, mirror.
void BM_IngestRGBAToVirtualCamera(benchmark::State& state) {
  kanvel::time::FakeClock clock;
  // The sink, the senders and the installer are declared before the manager that is given them;
  // locals are destroyed in reverse order, so the manager goes first.
  VirtualCameraSink sink(drainingDevice(), clock);
  IdleSender ndi, syphon;
  NoInstaller installer;
  VirtualCameraManager manager({sink, ndi, syphon}, {installer, "/nonexistent"}, clock);
  manager.compositeTransparentOntoBlack = state.range(0) != 0;
  manager.mirrorOutput = state.range(1) != 0;
  manager.applyOutputRoute(VirtualCameraManager::OutputRoute::virtualCamera);
  // Without a running sink the loop would time a route that leads nowhere, so the run is marked as
  // failed instead.
  if (!manager.isSinkRunning.get()) {
    state.SkipWithError("the sink did not start");
    return;
  }
  const FrameBytes frame = halfTransparentFrame();
  for (auto _ : state) {
    manager.ingestRGBA(frame, kWidth, kHeight, true);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

}  // namespace

// The four rows cover each on/off pairing, so the cost of an option can be read as the difference
// from the 0/0 row.
BENCHMARK(BM_IngestRGBAToVirtualCamera)
    ->ArgNames({"composite", "mirror"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
