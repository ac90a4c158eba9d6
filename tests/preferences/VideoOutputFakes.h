#pragma once

#include "platform/time/FakeClock.h"
#include "video/FakeCameraExtensionInstaller.h"
#include "video/VirtualCameraManager.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::testing {

class FakeFrameSink final : public FrameSinkPort {
 public:
  void start(StartDone done) override {
    ++starts;
    streaming = startSucceeds;
    SinkStart started{startSucceeds, {}};
    started.answer.reply = startSucceeds ? ServiceReply::described : failure;
    if (startSucceeds) started.answer.reach = reachAnswer;
    done(started);
  }
  void stop() override {
    ++stops;
    streaming = false;
  }
  bool readyForFrame() const override { return false; }
  bool isStreaming() const override { return streaming; }
  bool enqueueRGBA(std::span<const uint8_t>, int64_t, int64_t, bool, bool) override { return false; }
  bool enqueueJPEG(std::span<const uint8_t>, bool) override { return false; }
  std::optional<CameraReach> reach() const override { return streaming ? reachAnswer : std::nullopt; }
  // The service's answers when asked without a stream, in turn (the last one repeats; none: nothing
  // listens, or what `probeFailure` says it did).
  void probe(ProbeDone done) override {
    if (probeAnswers.empty()) return done(CameraServiceAnswer{probeFailure, std::nullopt, ""});
    const auto& reach = probeAnswers[std::min(probes++, probeAnswers.size() - 1)];
    done(reach ? CameraServiceAnswer{ServiceReply::described, reach, ""} : CameraServiceAnswer{probeFailure, std::nullopt, ""});
  }
  std::vector<std::optional<CameraReach>> probeAnswers;
  ServiceReply probeFailure = ServiceReply::absent;
  ServiceReply failure = ServiceReply::absent;  // what the service did when a start fails
  size_t probes = 0;
  int starts = 0;
  int stops = 0;
  bool streaming = false;
  bool startSucceeds = true;
  std::optional<CameraReach> reachAnswer;
};

// A sender that starts under whatever name the settings give at the moment, or fails as told.
class FakeFrameSender final : public FrameSenderPort {
 public:
  std::string preferredName() const override { return nameSource ? nameSource() : name; }
  void start(const std::string& started) override {
    startedNames.push_back(started);
    error_ = startError;
  }
  void stop() override { ++stops; }
  std::optional<std::string> lastError() const override { return error_; }
  bool sendRGBA(const FrameBytes&, int64_t, int64_t, bool, bool) override { return true; }

  std::string name = "kanvel";
  // Read afresh at every start when set, as the real senders read the settings.
  std::function<std::string()> nameSource;
  std::optional<std::string> startError;
  std::vector<std::string> startedNames;
  int stops = 0;

 private:
  std::optional<std::string> error_;
};

// A video-output manager over doubles; its extension executable does not exist.
struct VideoOutputs {
  FakeFrameSink sink;
  FakeFrameSender ndi;
  FakeFrameSender syphon;
  FakeCameraExtensionInstaller installer;
  time::FakeClock clock;
  VirtualCameraManager vcam{{sink, ndi, syphon}, {installer, "/nonexistent/kanvel-camera-extension"}, clock};
};

}  // namespace kanvel::testing
