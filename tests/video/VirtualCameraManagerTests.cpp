#include "video/VirtualCameraManager.h"

#include "FakeCameraExtensionInstaller.h"
#include "platform/cmio/CameraMessage.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "support/CapturedStderr.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <tuple>

namespace kanvel {
namespace {

std::vector<uint8_t> copyOf(const FrameBytes& frame) { return {frame->data(), frame->data() + frame->size()}; }

using Route = VirtualCameraManager::OutputRoute;

// The log's lines go to standard error, where a test reads them, once KANVEL_LOG sets a threshold
// (ctest sets it; a run by hand gets it here, before the first line is written).
const bool kLogToStandardError = [] { return ::setenv("KANVEL_LOG", "info", 0) == 0; }();

// The log's lines that hold `text`, whole.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(log);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

class FakeSink final : public FrameSinkPort {
 public:
  bool startSucceeds = true;
  bool streaming = false;
  bool acceptsFrames = true;
  int starts = 0;
  int stops = 0;
  struct Frame {
    std::vector<uint8_t> bytes;
    int64_t width, height;
    bool mirror, flipVertical, jpeg;
  };
  std::vector<Frame> frames;

  void start(StartDone done) override {
    ++starts;
    streaming = startSucceeds;
    SinkStart started{startSucceeds, {}};
    if (startSucceeds) started.answer = {ServiceReply::described, streamReach, ""};
    else if (refusal) started.answer = {ServiceReply::refused, std::nullopt, *refusal};
    else started.answer.reply = failure;
    if (answerLater) {
      pendingStart = [done, started] { done(started); };
      return;
    }
    done(started);
  }
  void stop() override {
    ++stops;
    streaming = false;
  }
  bool readyForFrame() const override { return streaming && acceptsFrames; }
  bool isStreaming() const override { return streaming; }
  bool enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror, bool flipVertical) override {
    frames.push_back({{bytes.begin(), bytes.end()}, width, height, mirror, flipVertical, false});
    return true;
  }
  bool enqueueJPEG(std::span<const uint8_t> bytes, bool mirror) override {
    frames.push_back({{bytes.begin(), bytes.end()}, 0, 0, mirror, false, true});
    return true;
  }
  // What the device says while streaming, and its answers when asked without a stream, in turn
  // (the last one repeats).
  std::optional<CameraReach> streamReach;
  std::vector<std::optional<CameraReach>> probeAnswers;
  int probes = 0;
  std::optional<CameraReach> reach() const override { return streaming ? streamReach : std::nullopt; }
  // What a service that answered gave as its reason to refuse the stream; none: no service answered.
  std::optional<std::string> refusal;
  // What the service did instead of answering a failed start, when it gave no refusal.
  ServiceReply failure = ServiceReply::absent;
  // The start's answer is held until the test sends it, as a service that takes its time.
  bool answerLater = false;
  std::function<void()> pendingStart;
  void probe(ProbeDone done) override {
    ++probes;
    if (probeAnswers.empty()) return done(CameraServiceAnswer{});
    const auto& reach = probeAnswers[std::min<size_t>(static_cast<size_t>(probes - 1), probeAnswers.size() - 1)];
    done(reach ? CameraServiceAnswer{ServiceReply::described, reach, ""} : CameraServiceAnswer{});
  }
};

CameraReach reachOf(uint32_t publishers) { return CameraReach::fromDescription(publishers, "status"); }

class FakeSender final : public FrameSenderPort {
 public:
  explicit FakeSender(std::string name) : name_(std::move(name)) {}
  std::optional<std::string> startError;
  bool takesFrames = true;
  int starts = 0;
  int stops = 0;
  std::string startedName;
  struct Frame {
    std::vector<uint8_t> bytes;
    bool flipVertical, mirror;
  };
  std::vector<Frame> frames;

  void rename(std::string name) { name_ = std::move(name); }
  std::string preferredName() const override { return name_; }
  void start(const std::string& name) override {
    ++starts;
    startedName = name;
    error_ = startError;
  }
  void stop() override { ++stops; }
  std::optional<std::string> lastError() const override { return error_; }
  bool sendRGBA(const FrameBytes& bytes, int64_t, int64_t, bool flipVertical, bool mirror) override {
    if (!takesFrames) return false;
    frames.push_back({copyOf(bytes), flipVertical, mirror});
    return true;
  }

 private:
  std::string name_;
  std::optional<std::string> error_;
};

using CaptureCall = std::tuple<bool, int64_t, int64_t, int64_t>;

struct Fixture {
  FakeSink sink;
  FakeSender ndi{"Studio NDI"};
  FakeSender syphon{"Studio Share"};
  testing::FakeCameraExtensionInstaller installer;
  time::FakeClock clock;
  VirtualCameraManager manager{{sink, ndi, syphon}, {installer, "/nonexistent/kanvel-camera-extension"}, clock};
  std::vector<CaptureCall> captureCalls;
  int owner = 0;

  Fixture() {
    manager.bindCaptureControl(&owner, [this](bool on, int64_t fps, int64_t w, int64_t h) { captureCalls.emplace_back(on, fps, w, h); });
  }
};

FrameBytes rgbaFrame(int width, int height, uint8_t alpha = 255) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = 200;
    bytes[i + 1] = 100;
    bytes[i + 2] = 50;
    bytes[i + 3] = alpha;
  }
  return frameBytesOf(std::move(bytes));
}

TEST(VirtualCameraManager, EveryRouteAgainstEveryOutcomeOfItsOutput) {
  struct Case {
    Route route;
    bool outputStarts;
    Route expectedRoute;
    std::optional<std::string> expectedError;
    int64_t expectedFrames;
    bool expectedCapture;
    bool expectedSinkRunning;
  };
  const Case cases[] = {
      {Route::off, true, Route::off, std::nullopt, 0, false, false},
      {Route::virtualCamera, true, Route::virtualCamera, std::nullopt, 1, true, true},
      {Route::virtualCamera, false, Route::virtualCamera, std::nullopt, 0, true, false},
      {Route::ndi, true, Route::ndi, std::nullopt, 1, true, false},
      {Route::ndi, false, Route::off, "no NDI runtime", 0, false, false},
      {Route::syphon, true, Route::syphon, std::nullopt, 1, true, false},
      {Route::syphon, false, Route::off, "no frame sharing", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VirtualCameraManager::routeName(c.route) + std::string(c.outputStarts ? " available" : " unavailable"));
    Fixture f;
    f.sink.startSucceeds = c.outputStarts;
    if (!c.outputStarts) {
      f.ndi.startError = "no NDI runtime";
      f.syphon.startError = "no frame sharing";
    }
    f.manager.applyOutputRoute(c.route);
    f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);

    EXPECT_EQ(f.manager.outputRoute.get(), c.expectedRoute);
    EXPECT_EQ(f.manager.lastError.get(), c.expectedError);
    // The sink's failure is kept as what the service did, worded by each window when it shows it.
    EXPECT_EQ(f.manager.serviceUnreachable(), c.route == Route::virtualCamera && !c.outputStarts);
    EXPECT_EQ(f.manager.framesIngested.get(), c.expectedFrames);
    EXPECT_EQ(f.manager.isSinkRunning.get(), c.expectedSinkRunning);
    const std::vector<CaptureCall> expectedCalls = {{false, 30, 1920, 1080}, {c.expectedCapture, 30, 1920, 1080}};
    EXPECT_EQ(f.captureCalls, expectedCalls);
    // Every application of a new route stops all three outputs first.
    EXPECT_EQ(f.sink.stops, 1);
    EXPECT_EQ(f.ndi.stops, 1);
    EXPECT_EQ(f.syphon.stops, 1);
    EXPECT_EQ(f.ndi.starts, c.route == Route::ndi ? 1 : 0);
    EXPECT_EQ(f.syphon.starts, c.route == Route::syphon ? 1 : 0);
    EXPECT_EQ(f.sink.starts, c.route == Route::virtualCamera ? 1 : 0);
  }
}

TEST(VirtualCameraManager, SendersStartUnderTheirPreferredNames) {
  Fixture f;
  f.manager.applyOutputRoute(Route::ndi);
  f.manager.applyOutputRoute(Route::syphon);
  EXPECT_EQ(f.ndi.startedName, "Studio NDI");
  EXPECT_EQ(f.syphon.startedName, "Studio Share");
}

TEST(VirtualCameraManager, ReapplyingTheRunningRouteRestartsNothing) {
  Fixture f;
  f.manager.applyOutputRoute(Route::ndi);
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);
  f.manager.lastError = std::string("kept");
  f.manager.applyOutputRoute(Route::ndi);
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);

  EXPECT_EQ(f.ndi.starts, 1);
  EXPECT_EQ(f.ndi.stops, 1);
  EXPECT_EQ(f.manager.framesIngested.get(), 2);
  EXPECT_EQ(f.manager.lastError.get(), "kept");
  EXPECT_EQ(f.captureCalls.back(), CaptureCall(true, 30, 1920, 1080));
}

TEST(VirtualCameraManager, RestartingTheRouteStartsItsSenderAgainUnderTheNewName) {
  Fixture f;
  f.manager.applyOutputRoute(Route::syphon);
  const size_t captureCallsBefore = f.captureCalls.size();
  f.syphon.rename("Renamed");
  f.manager.restartOutputRoute();

  EXPECT_EQ(f.syphon.starts, 2);
  EXPECT_EQ(f.syphon.startedName, "Renamed");
  EXPECT_EQ(f.manager.outputRoute.get(), Route::syphon);
  // The renderer keeps capturing throughout: only the output restarts.
  ASSERT_EQ(f.captureCalls.size(), captureCallsBefore + 1);
  EXPECT_EQ(f.captureCalls.back(), CaptureCall(true, 30, 1920, 1080));
}

TEST(VirtualCameraManager, RestartingAFailedOrOffRouteChangesNothing) {
  Fixture f;
  f.ndi.startError = "no NDI runtime";
  f.manager.applyOutputRoute(Route::ndi);  // falls back to off
  f.manager.restartOutputRoute();
  EXPECT_EQ(f.ndi.starts, 1);
  EXPECT_EQ(f.manager.outputRoute.get(), Route::off);
  EXPECT_EQ(f.manager.lastError.get(), "no NDI runtime");
}

TEST(VirtualCameraManager, ApplyingOffWhileOffStopsAgainAndClears) {
  Fixture f;
  f.manager.lastError = std::string("old");
  ::testing::internal::CaptureStderr();
  f.manager.applyOutputRoute(Route::off);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("VirtualCamera: sink stopped"), std::string::npos) << log;
  EXPECT_EQ(f.sink.stops, 1);
  EXPECT_EQ(f.manager.lastError.get(), std::nullopt);
  EXPECT_EQ(f.captureCalls.back(), CaptureCall(false, 30, 1920, 1080));
}

TEST(VirtualCameraManager, AChangedRouteResetsTheCountAndStopsTheOldOutput) {
  Fixture f;
  f.manager.applyOutputRoute(Route::ndi);
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);
  f.manager.applyOutputRoute(Route::syphon);
  EXPECT_EQ(f.manager.framesIngested.get(), 0);
  EXPECT_EQ(f.ndi.stops, 2);
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);
  EXPECT_EQ(f.ndi.frames.size(), 1u);
  EXPECT_EQ(f.syphon.frames.size(), 1u);
}

TEST(VirtualCameraManager, FramesAnOutputDoesNotTakeAreNotCounted) {
  Fixture f;
  f.manager.applyOutputRoute(Route::virtualCamera);
  f.sink.acceptsFrames = false;  // a frame still in flight
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);
  f.manager.ingestJPEG(frameBytesOf(std::vector<uint8_t>(10, 0xFF)));
  EXPECT_TRUE(f.sink.frames.empty());

  f.manager.applyOutputRoute(Route::ndi);
  f.ndi.takesFrames = false;
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);
  EXPECT_EQ(f.manager.framesIngested.get(), 0);
}

TEST(VirtualCameraManager, JPEGFramesGoOnlyToTheVirtualCamera) {
  const auto jpeg = frameBytesOf({0xFF, 0xD8, 0xFF, 0xD9});
  for (Route route : {Route::ndi, Route::syphon, Route::off}) {
    Fixture f;
    f.manager.applyOutputRoute(route);
    f.manager.ingestJPEG(jpeg);
    EXPECT_EQ(f.manager.framesIngested.get(), 0) << VirtualCameraManager::routeName(route);
    EXPECT_TRUE(f.ndi.frames.empty() && f.syphon.frames.empty() && f.sink.frames.empty());
  }
  Fixture f;
  f.manager.mirrorOutput = true;
  f.manager.applyOutputRoute(Route::virtualCamera);
  f.manager.ingestJPEG(jpeg);
  ASSERT_EQ(f.sink.frames.size(), 1u);
  EXPECT_TRUE(f.sink.frames[0].jpeg);
  EXPECT_TRUE(f.sink.frames[0].mirror);
  EXPECT_EQ(f.sink.frames[0].bytes, copyOf(jpeg));
  EXPECT_EQ(f.manager.framesIngested.get(), 1);
}

TEST(VirtualCameraManager, MirrorAndFlipReachEveryOutput) {
  for (Route route : {Route::virtualCamera, Route::ndi, Route::syphon}) {
    Fixture f;
    f.manager.mirrorOutput = true;
    f.manager.applyOutputRoute(route);
    f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, true);
    bool mirror = false, flip = false;
    if (route == Route::virtualCamera) {
      ASSERT_EQ(f.sink.frames.size(), 1u);
      mirror = f.sink.frames[0].mirror;
      flip = f.sink.frames[0].flipVertical;
    } else {
      auto& sender = route == Route::ndi ? f.ndi : f.syphon;
      ASSERT_EQ(sender.frames.size(), 1u);
      mirror = sender.frames[0].mirror;
      flip = sender.frames[0].flipVertical;
    }
    EXPECT_TRUE(mirror && flip) << VirtualCameraManager::routeName(route);
  }
}

TEST(VirtualCameraManager, TransparentPixelsFlattenOverBlackOnlyForTheVirtualCamera) {
  const std::vector<uint8_t> original{200, 100, 50, 0, 200, 100, 50, 255};
  auto frame = frameBytesOf(original);
  struct Case {
    Route route;
    bool composite;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {Route::virtualCamera, true, {0, 0, 0, 255, 200, 100, 50, 255}},
      {Route::virtualCamera, false, original},
      {Route::ndi, true, original},
      {Route::syphon, true, original},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.manager.compositeTransparentOntoBlack = c.composite;
    f.manager.applyOutputRoute(c.route);
    f.manager.ingestRGBA(frame, 2, 1, false);
    const auto& sent = c.route == Route::virtualCamera ? f.sink.frames.at(0).bytes
                       : c.route == Route::ndi         ? f.ndi.frames.at(0).bytes
                                                       : f.syphon.frames.at(0).bytes;
    EXPECT_EQ(sent, c.expected) << VirtualCameraManager::routeName(c.route) << " " << c.composite;
    EXPECT_EQ(copyOf(frame), original) << "the caller's bytes are never changed";
  }
}

TEST(VirtualCameraManager, FlatteningRoundsAndLeavesShortOrInvalidFramesAlone) {
  const std::vector<uint8_t> half{255, 128, 1, 128, 9, 9};
  std::vector<uint8_t> scratch;
  const auto flattened = VirtualCameraManager::compositeRGBAOntoBlack(half, 1, 1, scratch);
  EXPECT_EQ(std::vector<uint8_t>(flattened.begin(), flattened.end()), (std::vector<uint8_t>{128, 64, 1, 255, 9, 9}))
      << "bytes after the frame stay";
  for (const auto& [width, height] : {std::pair<int64_t, int64_t>{2, 1}, {-1, 1}, {INT64_MAX, INT64_MAX}}) {
    const auto unchanged = VirtualCameraManager::compositeRGBAOntoBlack(half, width, height, scratch);
    EXPECT_EQ(unchanged.data(), half.data()) << width << "x" << height;
    EXPECT_EQ(unchanged.size(), half.size()) << width << "x" << height;
  }

  Fixture f;
  f.manager.compositeTransparentOntoBlack = true;
  f.manager.applyOutputRoute(Route::virtualCamera);
  auto shortFrame = rgbaFrame(1920, 1079, 0);
  f.manager.ingestRGBA(shortFrame, 1920, 1080, false);
  ASSERT_EQ(f.sink.frames.size(), 1u);
  EXPECT_EQ(f.sink.frames[0].bytes, copyOf(shortFrame));
}

// One flattening buffer serves every frame: each frame reaches the sink whole, at its own length,
// with nothing of an earlier, longer or more opaque frame left in it.
TEST(VirtualCameraManager, EachFlattenedFrameLeavesAsItsOwnBytes) {
  struct Step {
    std::vector<uint8_t> in;
    int64_t width;
    std::vector<uint8_t> out;
  };
  const Step steps[] = {
      {{10, 20, 30, 255, 40, 50, 60, 255, 1, 2}, 2, {10, 20, 30, 255, 40, 50, 60, 255, 1, 2}},
      {{200, 100, 50, 0}, 1, {0, 0, 0, 255}},
      {{255, 255, 255, 128, 8, 8, 8, 0}, 2, {128, 128, 128, 255, 0, 0, 0, 255}},
      {{9, 9, 9}, 1, {9, 9, 9}},
      {{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}, 3, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
  };
  Fixture f;
  f.manager.compositeTransparentOntoBlack = true;
  f.manager.applyOutputRoute(Route::virtualCamera);
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto frame = frameBytesOf(steps[i].in);
    f.manager.ingestRGBA(frame, steps[i].width, 1, false);
    ASSERT_EQ(f.sink.frames.size(), i + 1);
    EXPECT_EQ(f.sink.frames[i].bytes, steps[i].out) << "frame " << i;
    EXPECT_EQ(copyOf(frame), steps[i].in) << "frame " << i << ": the caller's bytes are never changed";
  }
}

TEST(VirtualCameraManager, CaptureSwitchBindingBelongsToItsOwner) {
  Fixture f;
  int stranger = 0;
  f.manager.unbindCaptureControl(&stranger);
  f.manager.applyOutputRoute(Route::ndi);
  EXPECT_EQ(f.captureCalls.size(), 2u) << "a stranger's unbind leaves the switch bound";

  std::vector<CaptureCall> second;
  int newOwner = 0;
  f.manager.bindCaptureControl(&newOwner, [&](bool on, int64_t fps, int64_t w, int64_t h) { second.emplace_back(on, fps, w, h); });
  EXPECT_EQ(f.captureCalls.size(), 2u) << "the replaced switch is not called";
  EXPECT_EQ(second, (std::vector<CaptureCall>{{true, 30, 1920, 1080}}));

  f.manager.unbindCaptureControl(&f.owner);
  f.manager.applyOutputRoute(Route::off);
  EXPECT_EQ(second.size(), 2u);
  f.manager.unbindCaptureControl(&newOwner);
  f.manager.applyOutputRoute(Route::ndi);
  EXPECT_EQ(second.size(), 2u);
}

// The first frames are told (video flows); the steady count after them is a debug line, hidden at
// the default level, so a running output does not write a line a second.
TEST(VirtualCameraManager, FrameLogComesForFramesOneTwoThreeThenEvery24th) {
  Fixture f;
  f.manager.applyOutputRoute(Route::syphon);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 60; ++i) f.manager.ingestRGBA(rgbaFrame(1, 1), 1, 1, false);
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::vector<int> logged;
  const std::regex line("-INFO: [^ ]*: [^:]*: ingested frame #(\\d+) route=syphon");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    logged.push_back(std::stoi((*it)[1]));
  }
  EXPECT_EQ(logged, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(std::regex_search(log, std::regex("-INFO: [^\\n]*ingested frame #27"))) << log;
  EXPECT_EQ(f.manager.framesIngested.get(), 60);
}

// The route that wants the virtual camera connects once the service answers, checking every
// second, without the route being switched off and on; off, it stops trying.
// Whether other applications see "kanvel Camera" is one answer for every window: the running sink's
// word, or, with no sink (the wizard's last page before the route starts), the installed service's
// answer when asked, asked again while it has not answered or its PipeWire node is on the way.
TEST(VirtualCameraManager, WhoSeesTheCameraIsTheSinksWordOrTheServicesAnswer) {
  using V = CameraVisibility;
  const CameraReach none = reachOf(0), pipeWire = reachOf(cmio::kPublishedToPipeWire),
                    starting = reachOf(cmio::kPublishingToPipeWire), loopback = reachOf(cmio::kPublishedToV4L2Loopback);
  struct Case {
    const char* name;
    CameraExtensionStatus status;
    std::vector<std::optional<CameraReach>> answers;
    V visibility;
    int probes;  // after the refresh and 20 s more
  };
  const Case cases[] = {
      {"no PipeWire, no loopback", {true, false, false}, {none}, V::unseen, 1},
      {"on PipeWire", {true, false, false}, {pipeWire}, V::seen, 1},
      {"through v4l2loopback", {true, false, false}, {loopback}, V::seen, 1},
      {"the node comes after two asks", {true, false, false}, {starting, starting, pipeWire}, V::seen, 3},
      {"the node never comes", {true, false, false}, {starting}, V::starting, VirtualCameraManager::kReachProbes},
      // Just started: the socket is not bound yet, then the publisher finds no PipeWire.
      {"no PipeWire, the service answers after a moment", {true, false, false}, {std::nullopt, std::nullopt, starting, none},
       V::unseen, 4},
      {"the service never answers", {true, false, false}, {std::nullopt}, V::unknown, VirtualCameraManager::kReachProbes},
      // Nothing installed, yet a service started by hand answers: its word counts, asked once.
      {"not installed, started by hand", {false, false, false}, {pipeWire}, V::seen, 1},
      {"not installed, nothing answers", {false, false, false}, {std::nullopt}, V::unknown, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.installer.current = c.status;
    f.sink.probeAnswers = c.answers;
    f.manager.refreshStatus();
    f.clock.advance(time::Seconds{20.0});
    EXPECT_EQ(f.manager.cameraVisibility.get(), c.visibility) << c.name;
    EXPECT_EQ(f.sink.probes, c.probes) << c.name;
  }

  // A running sink's word stands, whatever an earlier ask said; its end leaves no stale answer.
  Fixture f;
  f.installer.current = {true, false, false};
  f.sink.probeAnswers = {none};
  f.manager.refreshStatus();
  ASSERT_EQ(f.manager.cameraVisibility.get(), V::unseen);
  f.sink.streamReach = pipeWire;
  f.manager.applyOutputRoute(Route::virtualCamera);
  EXPECT_EQ(f.manager.cameraVisibility.get(), V::seen);
  f.sink.streamReach = none;
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_EQ(f.manager.cameraVisibility.get(), V::unseen);
  f.manager.applyOutputRoute(Route::off);
  f.installer.current = {};
  f.sink.probeAnswers = {std::nullopt};
  f.manager.refreshStatus();
  EXPECT_EQ(f.manager.cameraVisibility.get(), V::unknown) << "a removed service is seen by nobody's word";
}

TEST(VirtualCameraManager, TheVirtualCameraRouteConnectsOnceTheServiceAnswers) {
  Fixture f;
  f.sink.startSucceeds = false;
  f.manager.applyOutputRoute(Route::virtualCamera);
  EXPECT_EQ(f.manager.unreachedService.get(), CameraServiceAnswer{});
  EXPECT_EQ(f.manager.lastError.get(), std::nullopt) << "the failure is a value, not a text in one language";
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval * 3);
  EXPECT_EQ(f.sink.starts, 4);
  EXPECT_FALSE(f.manager.isSinkRunning.get());

  f.sink.startSucceeds = true;  // the service has started
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_EQ(f.sink.starts, 5);
  EXPECT_TRUE(f.manager.isSinkRunning.get());
  EXPECT_EQ(f.manager.unreachedService.get(), std::nullopt);
  f.manager.ingestRGBA(rgbaFrame(2, 2), 2, 2, false);
  EXPECT_EQ(f.manager.framesIngested.get(), 1);
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval * 5);
  EXPECT_EQ(f.sink.starts, 5) << "a running sink is not started again";

  f.sink.startSucceeds = false;
  f.manager.applyOutputRoute(Route::off);
  const int starts = f.sink.starts;
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval * 5);
  EXPECT_EQ(f.sink.starts, starts);
}

// The service went away under a running sink (stopped, or replaced by an install): the next check
// closes the dead connection and opens one to the service that answers now.
TEST(VirtualCameraManager, ASinkThatLostItsServiceConnectsAgain) {
  Fixture f;
  f.manager.applyOutputRoute(Route::virtualCamera);
  ASSERT_TRUE(f.manager.isSinkRunning.get());
  f.sink.streaming = false;  // the connection broke
  f.sink.startSucceeds = false;
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_FALSE(f.manager.isSinkRunning.get());
  EXPECT_EQ(f.sink.stops, 2) << "the route's own stop, then the dead connection's";
  f.sink.startSucceeds = true;
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_TRUE(f.manager.isSinkRunning.get());
  EXPECT_EQ(f.sink.starts, 3);
}

// Every second for ten failures, then waits that double up to 16 s (a program that holds the
// service's socket without answering is not asked every second forever); an install or a refresh
// that finds the service installed brings the next attempt back within a second.
TEST(VirtualCameraManager, RetriesSlowDownAfterTenFailuresAndAnInstalledServiceHurriesThem) {
  Fixture f;
  f.sink.startSucceeds = false;
  f.manager.applyOutputRoute(Route::virtualCamera);
  f.clock.advance(time::Seconds(10.5));
  EXPECT_EQ(f.sink.starts, 11);
  f.clock.advance(time::Seconds(50));  // tries at 12, 16, 24, 40 and 56 s
  EXPECT_EQ(f.sink.starts, 16);
  f.installer.current = {true, false, false};
  f.manager.refreshStatus();
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_EQ(f.sink.starts, 17);
}

// A service that takes its whole answer time to fail is asked again only once it has failed: the
// checks follow the answers, and none piles up behind a start still under way.
TEST(VirtualCameraManager, ASlowServiceIsAskedAgainOnlyAfterItsAnswer) {
  Fixture f;
  f.sink.startSucceeds = false;
  f.sink.failure = ServiceReply::silent;
  f.sink.answerLater = true;
  f.manager.applyOutputRoute(Route::virtualCamera);
  f.clock.advance(time::Seconds(10));
  EXPECT_EQ(f.sink.starts, 1);
  EXPECT_FALSE(f.manager.serviceUnreachable()) << "nothing is known before the answer";
  f.sink.pendingStart();
  EXPECT_EQ(f.manager.unreachedService.get()->reply, ServiceReply::silent);
  EXPECT_EQ(f.manager.serviceAnswer.get().reply, ServiceReply::silent);
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_EQ(f.sink.starts, 2);

  // Switched off before the answer: the answer changes nothing.
  auto late = f.sink.pendingStart;
  f.manager.applyOutputRoute(Route::off);
  late();
  EXPECT_FALSE(f.manager.serviceUnreachable());
  EXPECT_FALSE(f.manager.isSinkRunning.get());
}

// While a window that shows the service's reach is open, the service is asked again whatever it
// said: a PipeWire daemon started later turns "nobody sees it" into "seen" on the open page. Once the
// window has gone, an answer that is not going to change is not asked again.
TEST(VirtualCameraManager, AWatchedServiceIsAskedAgainUntilTheWatchEnds) {
  const CameraReach none = reachOf(0), pipeWire = reachOf(cmio::kPublishedToPipeWire);
  Fixture f;
  f.installer.current = {true, false, false};
  f.sink.probeAnswers = {none};
  f.manager.refreshStatus();
  const int page = 0;
  f.manager.watchService(&page);
  ASSERT_EQ(f.manager.cameraVisibility.get(), CameraVisibility::unseen);
  f.clock.advance(VirtualCameraManager::kWatchInterval * 5);
  const int asked = f.sink.probes;
  EXPECT_GE(asked, 6);
  f.sink.probeAnswers = {pipeWire};  // PipeWire came up and the service published its node
  f.clock.advance(VirtualCameraManager::kWatchInterval);
  EXPECT_EQ(f.manager.cameraVisibility.get(), CameraVisibility::seen);

  f.manager.unwatchService(&page);
  f.clock.advance(VirtualCameraManager::kWatchInterval * 2);
  const int afterUnwatch = f.sink.probes;
  f.clock.advance(VirtualCameraManager::kWatchInterval * 5);
  EXPECT_EQ(f.sink.probes, afterUnwatch);
}

// Finding no service is how the route waits for one at every launch (the service not installed yet,
// or still starting): one information line for the whole wait, saying so and what to do. A service
// that answers and refuses the stream is a fault: an error with its reason, once while it lasts.
TEST(VirtualCameraManager, AWaitForTheServiceIsInformationAndARefusalAnError) {
  ASSERT_TRUE(kLogToStandardError);
  Fixture f;
  testing::CapturedStderr captured;
  f.sink.startSucceeds = false;
  f.manager.applyOutputRoute(Route::virtualCamera);
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval * 3);
  const std::string waiting = captured.text();
  const auto waits = linesWith(waiting, "VirtualCamera: sink waiting: no camera service answers yet");
  ASSERT_EQ(waits.size(), 1u) << waiting;
  EXPECT_NE(waits[0].find("kanvel-video-INFO"), std::string::npos) << waits[0];
  EXPECT_NE(waits[0].find("install the camera service"), std::string::npos) << waits[0];
  EXPECT_TRUE(linesWith(waiting, "CRITICAL").empty()) << waiting;
  EXPECT_TRUE(linesWith(waiting, "WARNING").empty()) << waiting;

  f.sink.refusal = "the camera service at /run/kanvel/camera.sock serves another device than kanvel's";
  f.clock.advance(VirtualCameraManager::kSinkCheckInterval * 3);
  const auto refusals = linesWith(captured.text(), "VirtualCamera: sink start failed");
  ASSERT_EQ(refusals.size(), 1u) << captured.text();
  EXPECT_NE(refusals[0].find("kanvel-video-CRITICAL"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[0].find("sink start failed: " + *f.sink.refusal), std::string::npos) << refusals[0];
}

}  // namespace
}  // namespace kanvel
