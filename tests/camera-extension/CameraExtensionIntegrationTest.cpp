#include "ExtensionProcess.h"
#include "video/FrameFixtures.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/cmio/DeviceConnection.h"
#include "platform/dispatch/MainThread.h"
#include "platform/sysext/ProcessExtensionManager.h"
#include "platform/time/FakeClock.h"
#include "platform/time/GLibClock.h"
#include "video/CameraExtensionInstaller.h"
#include "support/TempDir.h"
#include "video/VirtualCameraManager.h"
#include "video/VirtualCameraSink.h"
#include "support/MainLoopWait.h"
#include "settings/L10n.h"

#include "preferences/VideoOutputFakes.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kanvel {
namespace {

using namespace std::chrono_literals;

int stripeRow(const cmio::SourceFrame& frame) {
  for (int y = 0; y < cmio::kFrameHeight; ++y) {
    if (frame.data[y * frame.bytesPerRow] == 0xFF) return y;
  }
  return -1;
}

class CameraExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(runtime.path().c_str(), 0700);
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << "the extension did not serve its socket";
  }

  testing::TempDir runtime{testing::TempDir::runtimeBase()};
  std::filesystem::path socketPath = runtime.path() / "kanvel" / "camera.sock";
  testing::ExtensionProcess extension{runtime.path()};
};

TEST_F(CameraExtensionTest, DescribesTheDeviceWithSourceBeforeSink) {
  auto connection = cmio::DeviceConnection::open(socketPath);
  ASSERT_TRUE(connection);
  auto description = connection->describe();
  ASSERT_TRUE(description);
  EXPECT_EQ(description->name, "kanvel Camera");
  EXPECT_EQ(description->deviceID, "A7C3E91B-2F48-4D6A-9E15-8B0C4D7F2A61");
  EXPECT_EQ(description->manufacturer, "kanvel");
  const std::vector<cmio::StreamDescription> streams{
      {"kanvel Camera.Video", "C1D8F204-5B9E-4A73-8C26-E4F9A0B173D8"},
      {"kanvel Camera.Video.Sink", "E5A92B70-1C4D-4F8E-B637-9D0A2E5C8F14"}};
  EXPECT_EQ(description->streams, streams);
  EXPECT_EQ(description->width, 1920);
  EXPECT_EQ(description->height, 1080);
  EXPECT_EQ(description->pixelFormat, cmio::kPixelFormatBGRA);
  EXPECT_EQ(description->frameRate, 30);
  EXPECT_FALSE(description->status.empty());

  struct stat folder {};
  ASSERT_EQ(::stat(socketPath.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// The test's runtime folder holds no PipeWire socket: the extension says so and goes on serving.
TEST_F(CameraExtensionTest, WithoutPipeWireTheStatusSaysSoAndClientsAreStillServed) {
  std::optional<cmio::DeviceDescription> description;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto connection = cmio::DeviceConnection::open(socketPath);
    ASSERT_TRUE(connection);
    description = connection->describe();
    ASSERT_TRUE(description);
    if (description->status.find("not on PipeWire") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(description->status.find("not on PipeWire: no PipeWire daemon is running"), std::string::npos)
      << description->status;
  EXPECT_NE(description->status.find("no v4l2loopback device"), std::string::npos) << description->status;
  EXPECT_EQ(description->publishers & cmio::kPublishedToPipeWire, 0u);

  auto source = cmio::SourceStream::open(socketPath);
  ASSERT_TRUE(source);
  auto frame = source->nextFrame(3000ms);
  ASSERT_TRUE(frame);
  EXPECT_GE(stripeRow(*frame), 0) << "the placeholder still reaches socket clients";
}

// What the application shows about the camera comes from the service itself: without a PipeWire
// daemon (none runs in this test's runtime folder) and without a loopback device, the sink learns
// that no reader outside the socket sees "kanvel Camera", in the service's own words.
TEST_F(CameraExtensionTest, WithoutPipeWireTheSinkLearnsThatNoReaderSeesTheCamera) {
  time::FakeClock clock;
  VirtualCameraSink sink(socketPath.string(), clock);
  ASSERT_TRUE(testing::startAndWait(sink).ok);
  std::optional<CameraReach> reach;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    reach = sink.reach();
    if (reach && !reach->pipeWireStarting) break;
    clock.advance(VirtualCameraSink::kKeepAliveInterval);  // each keep-alive asks for the description
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(reach);
  EXPECT_TRUE(reach->reachesNoReader()) << reach->serviceStatus;
  EXPECT_NE(reach->serviceStatus.find("not on PipeWire"), std::string::npos) << reach->serviceStatus;
  sink.stop();
  EXPECT_EQ(sink.reach(), std::nullopt);
}

// The wizard's last page asks before any sink runs: the service answers a plain question with the
// same words, and no sink stream is started for it.
TEST_F(CameraExtensionTest, AskedWithoutASinkTheServiceSaysNoReaderSeesTheCamera) {
  time::FakeClock clock;
  VirtualCameraSink sink(socketPath.string(), clock);
  std::optional<CameraReach> reach;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    reach = testing::probeAndWait(sink).reach;
    if (reach && !reach->pipeWireStarting) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(reach);
  EXPECT_EQ(visibilityOf(reach), CameraVisibility::unseen) << reach->serviceStatus;
  EXPECT_FALSE(sink.isStreaming());
  EXPECT_EQ(sink.reach(), std::nullopt) << "asking started no stream";
}

TEST_F(CameraExtensionTest, ClientSeesThePlaceholderStripeMove) {
  auto source = cmio::SourceStream::open(socketPath);
  ASSERT_TRUE(source);
  std::vector<int> rows;
  for (int i = 0; i < 5; ++i) {
    auto frame = source->nextFrame(3000ms);
    ASSERT_TRUE(frame);
    rows.push_back(stripeRow(*frame));
    source->release(*frame);
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], rows[i - 1] + 1) << "the stripe moves down one row a frame";
  }
}

TEST_F(CameraExtensionTest, SinkFrameReachesTheClientWithRedAndBlueInBGRAOrder) {
  auto source = cmio::SourceStream::open(socketPath);
  ASSERT_TRUE(source);
  VirtualCameraSink sink(socketPath.string(), time::GLibClock::shared());
  ASSERT_TRUE(testing::startAndWait(sink).ok);

  const auto frame = testing::coordinateFrame(1920, 1080);
  // Paused, the extension cannot take the first frame out: the second is refused for certain.
  extension.pause();
  EXPECT_TRUE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  EXPECT_FALSE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  extension.resume();

  // The application keeps sending, as it does at 30 frames a second; a frame that found every
  // pool buffer still held by this reader was skipped.
  bool received = false;
  for (int i = 0; i < 60 && !received; ++i) {
    if (sink.readyForFrame()) sink.enqueueRGBA(frame, 1920, 1080, false, false);
    auto next = source->nextFrame(3000ms);
    ASSERT_TRUE(next);
    if (stripeRow(*next) < 0) {
      for (auto [x, y] : {std::pair{0, 0}, {1919, 1079}, {640, 360}}) {
        EXPECT_EQ(testing::pixelAt(next->data, next->bytesPerRow, x, y), testing::expectedBGRA(x, y));
      }
      received = true;
    }
    source->release(*next);
  }
  EXPECT_TRUE(received);
  sink.stop();
}

// Runs `probe` in a child process as the user nobody; its exit status.
int runAsNobody(const std::function<bool()>& probe) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
      ::_exit(3);
    }
    ::_exit(probe() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CameraExtensionTest, AnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as the user nobody";
  // Opened up on purpose, so that the device's own peer check is what refuses, not the folder.
  ::chmod(runtime.path().c_str(), 0755);
  ::chmod(socketPath.parent_path().c_str(), 0755);
  ::chmod(socketPath.c_str(), 0777);
  const std::string path = socketPath.string();
  const int connected = runAsNobody([&] {
    auto socket = cmio::MessageSocket::connect(path);
    if (!socket) return false;
    if (!socket->send(cmio::CameraMessage::of(cmio::MessageType::describe))) return false;
    cmio::ReceivedMessage answer;
    return socket->receive(answer, 3000ms) == cmio::ReceiveStatus::message;
  });
  EXPECT_EQ(connected, 1) << "nobody got an answer from the device";
  const int sourceOpened = runAsNobody([&] { return cmio::SourceStream::open(path) != nullptr; });
  EXPECT_EQ(sourceOpened, 1);

  auto own = cmio::DeviceConnection::open(socketPath);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->describe()) << "the owner is still served";
}

// Without a user service manager the installer starts the extension as its child, reports it and
// stops it again.
TEST(CameraExtensionInstallTest, ChildProcessIsStartedReportedAndStopped) {
  testing::TempDir runtime{testing::TempDir::runtimeBase()};
  ::chmod(runtime.path().c_str(), 0700);
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = previous ? previous : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  time::FakeClock clock;
  sysext::ProcessExtensionManager manager(KANVEL_CAMERA_EXTENSION, runtime.path() / "units",
                                          sysext::ProcessExtensionManager::Mode::childProcess);
  CameraExtensionInstaller installer(manager, clock);

  auto statusNow = [&] {
    std::optional<CameraExtensionInstaller::Status> status;
    installer.status([&](const auto& s) { status = s; });
    platform::MainThread::runUntil([&] { return status.has_value(); });
    return *status;
  };
  EXPECT_EQ(statusNow(), CameraExtensionInstaller::Status{});

  std::optional<bool> installed;
  installer.install([&](const auto& result) { installed = result.ok(); });
  platform::MainThread::runUntil([&] { return installed.has_value(); });
  EXPECT_TRUE(*installed);
  EXPECT_TRUE(testing::waitForSocket(runtime.path() / "kanvel" / "camera.sock"));
  EXPECT_EQ(statusNow(), (CameraExtensionInstaller::Status{true, false, false}));

  std::optional<bool> removed;
  installer.uninstall([&](const auto& result) { removed = result.ok(); });
  platform::MainThread::runUntil([&] { return removed.has_value(); });
  EXPECT_TRUE(*removed);
  EXPECT_EQ(statusNow(), CameraExtensionInstaller::Status{});
  EXPECT_FALSE(std::filesystem::exists(runtime.path() / "kanvel" / "camera.sock")) << "stopped cleanly";
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// The routing manager over the real sink writer and the real camera service, its checks paced by
// a fake clock: the test moves it one check at a time and looks at what a camera reader receives.
class CameraServiceRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(runtime.path().c_str(), 0700);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    saved = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); }

  // Moves the manager's clock a check at a time, offering the avatar's frame after each, until a
  // reader of the camera sees it; false when it never comes.
  bool avatarReachesTheCamera() {
    auto source = cmio::SourceStream::open(socketPath);
    if (!source) return false;
    for (int check = 0; check < 60; ++check) {
      clock.advance(VirtualCameraManager::kSinkCheckInterval);
      // Between two checks, a burst of frames as the renderer sends them, read as they come.
      for (int i = 0; i < 10; ++i) {
        testing::drainMainLoop();  // the sink's start answers on the main loop
        manager.ingestRGBA(avatar, 1920, 1080, false);
        auto next = source->nextFrame(3000ms);
        if (!next) return false;
        const bool isAvatar = stripeRow(*next) < 0;
        source->release(*next);
        if (isAvatar) return true;
      }
    }
    return false;
  }

  testing::TempDir runtime{testing::TempDir::runtimeBase()};
  std::string saved;
  std::filesystem::path socketPath = runtime.path() / "kanvel" / "camera.sock";
  time::FakeClock clock;
  VirtualCameraSink sink{socketPath.string(), clock};
  kanvel::testing::FakeFrameSender ndi, syphon;
  FrameBytes avatar = frameBytesOf(testing::coordinateFrame(1920, 1080));
  sysext::ProcessExtensionManager system{KANVEL_CAMERA_EXTENSION, runtime.path() / "units",
                                         sysext::ProcessExtensionManager::Mode::childProcess};
  CameraExtensionInstaller installer{system, clock};
  VirtualCameraManager manager{{sink, ndi, syphon}, {installer, KANVEL_CAMERA_EXTENSION}, clock};
};

// The route wanted the camera before the service existed; the one install path starts the service,
// and the route sends to it once it answers, without being switched off and on.
TEST_F(CameraServiceRouteTest, AfterAnInstallTheRouteSendsToTheServiceByItself) {
  manager.applyOutputRoute(VirtualCameraManager::OutputRoute::virtualCamera);
  ASSERT_TRUE(testing::iterateUntil([&] { return manager.serviceUnreachable(); }));
  EXPECT_FALSE(manager.isSinkRunning.get());
  EXPECT_EQ(manager.unreachedService.get()->reply, ServiceReply::absent) << "nothing listens before the install";

  std::optional<VirtualCameraManager::ExtensionPhase> phase;
  manager.ensureReadyForAvatarStudio(true, false, [&](auto p) { phase = p; });
  platform::MainThread::runUntil([&] { return phase.has_value(); });
  EXPECT_EQ(*phase, VirtualCameraManager::ExtensionPhase::installed);
  ASSERT_TRUE(testing::waitForSocket(socketPath));

  EXPECT_TRUE(avatarReachesTheCamera()) << "no avatar frame reached the camera after the install";
  EXPECT_TRUE(manager.isSinkRunning.get());
  EXPECT_FALSE(manager.serviceUnreachable());
  std::optional<bool> removed;
  installer.uninstall([&](const auto& result) { removed = result.ok(); });
  platform::MainThread::runUntil([&] { return removed.has_value(); });
}

// A service started by hand (kanvel-camera-extension from a terminal, as the docs say) is registered
// nowhere, yet the sink streams to it: the manager says it runs, which is what the banner reads
// instead of "not installed", and the service's own word on its readers is what every window shows.
TEST_F(CameraServiceRouteTest, AServiceStartedByHandRunsThoughNothingIsInstalled) {
  testing::ExtensionProcess byHand(runtime.path());
  ASSERT_TRUE(testing::waitForSocket(socketPath));
  std::optional<bool> refreshed;
  manager.refreshStatus([&] { refreshed = true; });
  ASSERT_TRUE(testing::iterateUntil([&] { return refreshed.has_value() && manager.serviceAnswer.get().answers(); }));
  EXPECT_EQ(manager.extensionPhase.get(), VirtualCameraManager::ExtensionPhase::notInstalled);
  EXPECT_TRUE(manager.serviceRuns()) << "asked without a sink, the service answered";
  manager.applyOutputRoute(VirtualCameraManager::OutputRoute::virtualCamera);
  ASSERT_TRUE(testing::iterateUntil([&] { return manager.isSinkRunning.get(); }));
  EXPECT_TRUE(manager.serviceRuns());
  EXPECT_FALSE(manager.serviceUnreachable());
  EXPECT_TRUE(avatarReachesTheCamera());
}

// An install over a running copy replaces the service process: the sink finds its connection gone
// and connects to the new process.
TEST_F(CameraServiceRouteTest, ASinkWhoseServiceWasReplacedConnectsToTheNewOne) {
  auto first = std::make_unique<testing::ExtensionProcess>(runtime.path());
  ASSERT_TRUE(testing::waitForSocket(socketPath));
  manager.applyOutputRoute(VirtualCameraManager::OutputRoute::virtualCamera);
  ASSERT_TRUE(testing::iterateUntil([&] { return manager.isSinkRunning.get(); }));
  ASSERT_TRUE(avatarReachesTheCamera());

  first.reset();  // stops it; its socket goes with it
  testing::ExtensionProcess second(runtime.path());
  ASSERT_TRUE(testing::waitForSocket(socketPath));
  EXPECT_TRUE(avatarReachesTheCamera()) << "the sink stayed with the service that went away";
  EXPECT_TRUE(manager.isSinkRunning.get());
}

// The time limit holds when the system never answers: the fake clock moves, nothing sleeps.
TEST(CameraExtensionInstallTest, InstallTimesOutOnTheClock) {
  struct SilentManager final : sysext::ExtensionManager {
    void submit(sysext::RequestID, sysext::RequestKind, sysext::RequestDelegate&) override {}
  } silent;
  time::FakeClock clock;
  CameraExtensionInstaller installer(silent, clock);
  std::optional<Result<void, CameraExtensionInstaller::Error>> outcome;
  installer.install([&](const auto& result) { outcome = result; });
  clock.advance(time::Seconds(45));
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().code, 2);
  EXPECT_EQ(outcome->error().domain, "kanvel.CameraExtension");
}

}  // namespace
}  // namespace kanvel
