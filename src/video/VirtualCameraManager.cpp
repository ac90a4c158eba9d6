#include "video/VirtualCameraManager.h"

#include "platform/log/Log.h"
#include "video/FrameConversion.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "video/VirtualCameraSink.h"

#include <charconv>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "VirtualCamera";
constexpr const char* kSinkFailure = "Camera device not found. Install the extension and approve it in System Settings.";

class SinkAdapter final : public FrameSinkPort {
 public:
  bool start() override { return sink_.start(); }
  void stop() override { sink_.stop(); }
  bool readyForFrame() const override { return sink_.readyForFrame(); }
  bool enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror, bool flipVertical) override {
    return sink_.enqueueRGBA(bytes, width, height, mirror, flipVertical);
  }
  bool enqueueJPEG(std::span<const uint8_t> bytes, bool mirror) override { return sink_.enqueueJPEG(bytes, mirror); }

 private:
  VirtualCameraSink sink_;
};

template <class Sender>
class SenderAdapter final : public FrameSenderPort {
 public:
  explicit SenderAdapter(Sender& sender, std::string (*preferred)()) : sender_(sender), preferred_(preferred) {}
  std::string preferredName() const override { return preferred_(); }
  void start(const std::string& name) override { sender_.start(name); }
  void stop() override { sender_.stop(); }
  std::optional<std::string> lastError() const override { return sender_.lastError.get(); }
  bool sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror) override {
    return sender_.sendRGBA(bytes, width, height, flipVertical, mirror);
  }

 private:
  Sender& sender_;
  std::string (*preferred_)();
};

std::string decimal(int64_t value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::span<const uint8_t> spanOf(const FrameBytes& bytes) {
  return bytes ? std::span<const uint8_t>(bytes->data(), bytes->size()) : std::span<const uint8_t>();
}

}  // namespace

VirtualCameraManager& VirtualCameraManager::shared() {
  static SinkAdapter sink;
  static SenderAdapter<NDISender> ndi(NDISender::shared(), &NDISender::preferredSourceName);
  static SenderAdapter<SyphonSender> syphon(SyphonSender::shared(), &SyphonSender::preferredServerName);
  static VirtualCameraManager manager(Outputs{sink, ndi, syphon});
  return manager;
}

VirtualCameraManager::VirtualCameraManager(Outputs outputs) : outputs_(outputs) {}

const char* VirtualCameraManager::routeName(OutputRoute route) {
  switch (route) {
    case OutputRoute::off: return "off";
    case OutputRoute::virtualCamera: return "virtualCamera";
    case OutputRoute::ndi: return "ndi";
    case OutputRoute::syphon: return "syphon";
  }
  return "off";
}

void VirtualCameraManager::applyOutputRoute(OutputRoute route) {
  if (route == OutputRoute::off || route != outputRoute.get()) {
    stopOutputs();
    framesIngested = 0;
    framesIngestedLogged_ = 0;
    outputRoute = route;
    lastError = std::nullopt;
    switch (route) {
      case OutputRoute::off: break;
      case OutputRoute::ndi: startSenderRoute(outputs_.ndi); break;
      case OutputRoute::syphon: startSenderRoute(outputs_.syphon); break;
      case OutputRoute::virtualCamera: startSink(); break;
    }
  }
  callCaptureSwitch();
}

void VirtualCameraManager::stopOutputs() {
  stopSink();
  outputs_.ndi.stop();
  outputs_.syphon.stop();
}

void VirtualCameraManager::startSenderRoute(FrameSenderPort& sender) {
  sender.start(sender.preferredName());
  if (auto error = sender.lastError()) {
    lastError = *error;
    outputRoute = OutputRoute::off;
  }
}

bool VirtualCameraManager::startSink() {
  const bool ok = outputs_.sink.start();
  isSinkRunning = ok;
  if (ok) {
    log::info(kLogCategory, "sink started");
  } else {
    lastError = std::string(kSinkFailure);
    log::error(kLogCategory, "sink start failed");
  }
  return ok;
}

void VirtualCameraManager::stopSink() {
  outputs_.sink.stop();
  isSinkRunning = false;
  log::info(kLogCategory, "sink stopped");
}

void VirtualCameraManager::bindCaptureControl(const void* owner, CaptureSwitch captureSwitch) {
  captureBindOwner_ = owner;
  captureEnabledBinding_ = std::move(captureSwitch);
  callCaptureSwitch();
}

void VirtualCameraManager::unbindCaptureControl(const void* owner) {
  if (captureBindOwner_ == nullptr || captureBindOwner_ != owner) return;
  captureBindOwner_ = nullptr;
  captureEnabledBinding_ = nullptr;
}

void VirtualCameraManager::callCaptureSwitch() {
  if (!captureEnabledBinding_) return;
  // A copy: the switch may rebind or unbind while it runs.
  auto captureSwitch = captureEnabledBinding_;
  captureSwitch(outputRoute.get() != OutputRoute::off, kCaptureFramesPerSecond, kCaptureWidth, kCaptureHeight);
}

void VirtualCameraManager::ingestRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical) {
  switch (outputRoute.get()) {
    case OutputRoute::off: return;
    case OutputRoute::ndi:
      if (outputs_.ndi.sendRGBA(bytes, width, height, flipVertical, mirrorOutput.get())) noteFrameIngested();
      return;
    case OutputRoute::syphon:
      if (outputs_.syphon.sendRGBA(bytes, width, height, flipVertical, mirrorOutput.get())) noteFrameIngested();
      return;
    case OutputRoute::virtualCamera: {
      if (!outputs_.sink.readyForFrame()) return;
      const FrameBytes frame = compositeTransparentOntoBlack ? compositeRGBAOntoBlack(bytes, width, height) : bytes;
      if (outputs_.sink.enqueueRGBA(spanOf(frame), width, height, mirrorOutput.get(), flipVertical)) noteFrameIngested();
      return;
    }
  }
}

void VirtualCameraManager::ingestJPEG(const FrameBytes& bytes) {
  if (outputRoute.get() != OutputRoute::virtualCamera) return;
  if (!outputs_.sink.readyForFrame()) return;
  if (outputs_.sink.enqueueJPEG(spanOf(bytes), mirrorOutput.get())) noteFrameIngested();
}

void VirtualCameraManager::refreshStatus() { extensionPhase = ExtensionPhase::notInstalled; }

FrameBytes VirtualCameraManager::compositeRGBAOntoBlack(const FrameBytes& bytes, int64_t width, int64_t height) {
  const auto needed = rgbaByteCount(width, height);
  if (!bytes || !needed || bytes->size() < *needed) return bytes;
  auto copy = std::make_shared<std::vector<uint8_t>>(*bytes);
  frame_conversion::flattenOntoBlack(copy->data(), width * height);
  return copy;
}

void VirtualCameraManager::noteFrameIngested() {
  const int64_t n = framesIngested.get() + 1;
  framesIngested = n;
  if (n <= 3 || n - framesIngestedLogged_ >= 24) {
    framesIngestedLogged_ = n;
    log::info(kLogCategory, "ingested frame #" + decimal(n) + " route=" + routeName(outputRoute.get()));
  }
}

}  // namespace kanvel
