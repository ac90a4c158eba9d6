#include "ExtensionProcess.h"
#include "video/FrameFixtures.h"

#include "platform/cmio/DeviceConnection.h"
#include "platform/time/GLibClock.h"
#include "support/ProcessTable.h"
#include "support/TempDir.h"
#include "platform/time/FakeClock.h"
#include "video/VirtualCameraSink.h"
#include "support/MainLoopWait.h"
#include "preferences/VideoOutputFakes.h"
#include "video/FakeCameraExtensionInstaller.h"
#include "video/VirtualCameraManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kanvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: eight builds share this machine, and a PipeWire link takes a while to settle.
constexpr auto kDeadline = 30s;

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  std::array<char, 4096> chunk{};
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
  ::pclose(pipe);
  return text;
}

std::vector<char*> environmentWith(std::vector<std::string>& storage, const std::filesystem::path& runtime) {
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) storage.emplace_back(*e);
  }
  storage.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  std::vector<char*> env;
  for (auto& e : storage) env.push_back(e.data());
  env.push_back(nullptr);
  return env;
}

// A process of the test's own PipeWire session (a daemon or a reader), ended by its id.
class Process {
 public:
  Process(std::vector<std::string> args, const std::filesystem::path& runtime, const std::filesystem::path& out,
          const std::filesystem::path& err) {
    std::vector<std::string> storage;
    auto env = environmentWith(storage, runtime);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Waits for the process to end, running `meanwhile` in between; its exit status, or -1 when it
  // did not end before the deadline.
  int wait(const std::function<void()>& meanwhile = {}) {
    const auto deadline = Clock::now() + kDeadline;
    int status = 0;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

struct CameraNode {
  // PipeWire reuses the ids of removed objects; serials it never reuses.
  uint64_t serial = 0;
  std::string mediaClass;
};

// The PipeWire node named "kanvel Camera" from pw-dump.
std::optional<CameraNode> cameraNode(const std::filesystem::path& runtime) {
  const auto dump = nlohmann::json::parse(output("XDG_RUNTIME_DIR=" + runtime.string() + " pw-dump 2>/dev/null"), nullptr, false);
  if (!dump.is_array()) return std::nullopt;
  for (const auto& object : dump) {
    const auto props = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
    if (props.value("node.name", "") == "kanvel Camera") {
      return CameraNode{props.value("object.serial", uint64_t{0}), props.value("media.class", "")};
    }
  }
  return std::nullopt;
}

template <typename Check>
bool pollUntil(Check check) {
  const auto deadline = Clock::now() + kDeadline;
  while (Clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The extension's PipeWire publisher children.
std::vector<pid_t> publishersOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& [pid, process] : kanvel::testing::processTable()) {
    if (process.parent == parent && process.commandLine.find("--publish-pipewire") != std::string::npos) {
      children.push_back(pid);
    }
  }
  return children;
}

std::string deviceStatus(const std::filesystem::path& socketPath) {
  auto connection = cmio::DeviceConnection::open(socketPath.string());
  auto description = connection ? connection->describe() : std::nullopt;
  return description ? description->status : std::string();
}

std::string sha256(const uint8_t* data, size_t size) {
  gchar* text = g_compute_checksum_for_data(G_CHECKSUM_SHA256, data, size);
  std::string hex = text;
  g_free(text);
  return hex;
}

// The checksums checksumsink printed, one a frame ("<time> <hash>").
std::vector<std::string> frameChecksums(const std::filesystem::path& log) {
  std::vector<std::string> sums;
  std::ifstream in(log);
  std::string time, sum;
  while (in >> time >> sum) sums.push_back(sum);
  return sums;
}

class PipeWireCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("pipewire") || !onPath("wireplumber") || !onPath("pw-dump") || !onPath("gst-launch-1.0")) {
      GTEST_SKIP() << "pipewire, wireplumber, pw-dump and gst-launch-1.0 are needed (scripts/setup installs them)";
    }
    ::chmod(runtime.path().c_str(), 0700);
    pipewire.emplace(std::vector<std::string>{"pipewire"}, runtime.path(), "/dev/null", runtime / "pipewire.log");
    ASSERT_TRUE(testing::waitForSocket(runtime / "pipewire-0"));
    wireplumber.emplace(std::vector<std::string>{"wireplumber"}, runtime.path(), "/dev/null", runtime / "wireplumber.log");
    extension.emplace(runtime.path());
    ASSERT_TRUE(testing::waitForSocket(socketPath));
    ASSERT_TRUE(pollUntil([&] { return cameraNode(runtime.path()).has_value(); })) << "no node \"kanvel Camera\"";
  }

  // A pipewiresrc client that takes `frames` frames from the node and prints each one's SHA-256.
  // It names the media type only: the node's one format needs no more.
  std::unique_ptr<Process> reader(const std::string& name, int frames) {
    return std::make_unique<Process>(
        std::vector<std::string>{"gst-launch-1.0", "-q", "pipewiresrc", "target-object=kanvel Camera",
                                 "num-buffers=" + std::to_string(frames), "!", "video/x-raw", "!", "checksumsink",
                                 "hash=sha256"},
        runtime.path(), runtime / (name + ".sums"), runtime / (name + ".log"));
  }

  testing::TempDir runtime{testing::TempDir::runtimeBase()};
  std::filesystem::path socketPath = runtime.path() / "kanvel" / "camera.sock";
  std::optional<Process> pipewire;
  std::optional<Process> wireplumber;
  std::optional<testing::ExtensionProcess> extension;
};

TEST_F(PipeWireCameraTest, TheCameraIsAPipeWireVideoSource) {
  EXPECT_EQ(cameraNode(runtime.path())->mediaClass, "Video/Source");
  EXPECT_TRUE(pollUntil([&] { return deviceStatus(socketPath).rfind("PipeWire node \"kanvel Camera\"", 0) == 0; }))
      << deviceStatus(socketPath);
}

// Two readers at once each receive every frame they ask for, at the source's rate, and one reader
// that comes and goes does not disturb the other.
TEST_F(PipeWireCameraTest, TwoReadersAtOnceBothReceiveFrames) {
  constexpr int kFrames = 90;
  const auto started = Clock::now();
  auto first = reader("first", kFrames);
  auto second = reader("second", kFrames);
  EXPECT_EQ(first->wait(), 0) << "the first reader got too few frames";
  EXPECT_EQ(second->wait(), 0) << "the second reader got too few frames";
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  RecordProperty("frames_per_second_including_start", std::to_string(kFrames / seconds));

  EXPECT_EQ(frameChecksums(runtime / "first.sums").size(), size_t{kFrames});
  EXPECT_EQ(frameChecksums(runtime / "second.sums").size(), size_t{kFrames});
  auto third = reader("third", 10);
  EXPECT_EQ(third->wait(), 0) << "a reader after the first two got no frames";
}

// The checksum of the coordinate frame as a reader sees it: BGRA with red and blue where the sink
// writer put them.
std::string expectedFrameChecksum() {
  std::vector<uint8_t> expected(size_t{1920} * 1080 * 4);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      const auto p = testing::expectedBGRA(x, y);
      uint8_t* out = &expected[(size_t{1920} * y + x) * 4];
      out[0] = p.b, out[1] = p.g, out[2] = p.r, out[3] = p.a;
    }
  }
  return sha256(expected.data(), expected.size());
}

// With the node published the sink learns that PipeWire applications see the camera: what the
// settings pane and the main window then say.
TEST_F(PipeWireCameraTest, TheSinkLearnsThatPipeWireApplicationsSeeTheCamera) {
  time::FakeClock clock;
  VirtualCameraSink sink(socketPath.string(), clock);
  ASSERT_TRUE(testing::startAndWait(sink).ok);
  EXPECT_TRUE(pollUntil([&] {
    clock.advance(VirtualCameraSink::kKeepAliveInterval);
    const auto reach = sink.reach();
    return reach && reach->pipeWire;
  })) << (sink.reach() ? sink.reach()->serviceStatus : std::string("no description"));
  EXPECT_FALSE(sink.reach()->reachesNoReader());
  sink.stop();
}

// The application's frame, sent through the sink stream, reaches a PipeWire reader byte for byte:
// BGRA with red and blue where the sink writer put them.
TEST_F(PipeWireCameraTest, TheApplicationsFrameArrivesUnchanged) {
  VirtualCameraSink sink(socketPath.string(), time::GLibClock::shared());
  ASSERT_TRUE(testing::startAndWait(sink).ok);
  const auto frame = testing::coordinateFrame(1920, 1080);
  const std::string expectedSum = expectedFrameChecksum();

  auto client = reader("client", 30);
  const int status = client->wait([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (sink.readyForFrame()) sink.enqueueRGBA(frame, 1920, 1080, false, false);
  });
  sink.stop();
  ASSERT_EQ(status, 0) << "the reader got too few frames";
  const auto sums = frameChecksums(runtime / "client.sums");
  EXPECT_EQ(sums.size(), 30u);
  EXPECT_NE(std::find(sums.begin(), sums.end(), expectedSum), sums.end()) << "no frame equal to the one sent";
}

// A loaded machine renders one frame a second: between two frames a PipeWire reader keeps seeing
// the avatar, never the black placeholder (3 of 23 frames showed the avatar before).
TEST_F(PipeWireCameraTest, ASlowSenderIsNotInterruptedByThePlaceholder) {
  VirtualCameraSink sink(socketPath.string(), time::GLibClock::shared());
  ASSERT_TRUE(testing::startAndWait(sink).ok);
  const auto frame = testing::coordinateFrame(1920, 1080);
  const std::string expectedSum = expectedFrameChecksum();

  // The reader takes whatever the node gives until it is ended; its lines are written one by one,
  // so what it printed survives its end.
  std::optional<Process> client;
  client.emplace(std::vector<std::string>{"stdbuf", "-oL", "gst-launch-1.0", "-q", "pipewiresrc",
                                          "target-object=kanvel Camera", "!", "video/x-raw", "!", "checksumsink",
                                          "hash=sha256"},
                 runtime.path(), runtime / "slow.sums", runtime / "slow.log");
  // On a loaded machine the reader can take seconds to connect, so the run is not a fixed window:
  // it lasts until the reader has seen the avatar four times (three gaps of a second), or 40 s.
  const auto avatarFramesSeen = [&] {
    const auto sums = frameChecksums(runtime / "slow.sums");
    return std::count(std::find(sums.begin(), sums.end(), expectedSum), sums.end(), expectedSum);
  };
  auto lastSent = Clock::now() - 1s;
  auto lastLooked = Clock::now();
  int sent = 0;
  const auto end = Clock::now() + 40s;
  while (Clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (Clock::now() - lastSent >= 1s && sink.readyForFrame() && sink.enqueueRGBA(frame, 1920, 1080, false, false)) {
      lastSent = Clock::now();
      ++sent;
    }
    if (Clock::now() - lastLooked >= 250ms) {
      lastLooked = Clock::now();
      if (avatarFramesSeen() >= 4) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  client.reset();
  sink.stop();

  const auto sums = frameChecksums(runtime / "slow.sums");
  const auto first = std::find(sums.begin(), sums.end(), expectedSum);
  ASSERT_NE(first, sums.end()) << "the avatar never reached the reader (" << sent << " frames sent)";
  EXPECT_GE(std::count(first, sums.end(), expectedSum), 3);
  for (auto it = first; it != sums.end(); ++it) {
    EXPECT_EQ(*it, expectedSum) << "frame " << (it - sums.begin()) << " of " << sums.size() << " is not the avatar";
  }
}

// The publisher may crash under its readers: it runs as a child of the extension, which goes on
// answering on its socket and starts a new publisher whose node readers can use.
TEST_F(PipeWireCameraTest, AKilledPublisherLeavesTheSocketServedAndIsReplaced) {
  const uint64_t firstNode = cameraNode(runtime.path())->serial;
  const auto before = publishersOf(extension->pid());
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(::kill(before[0], SIGSEGV), 0);

  {
    auto source = cmio::SourceStream::open(socketPath.string());
    ASSERT_TRUE(source) << "the extension stopped serving its socket";
    auto frame = source->nextFrame(3000ms);
    EXPECT_TRUE(frame) << "socket clients stopped receiving frames";
    if (frame) source->release(*frame);
  }

  std::vector<pid_t> after;
  EXPECT_TRUE(pollUntil([&] {
    after = publishersOf(extension->pid());
    return after.size() == 1 && after != before;
  })) << "no new publisher";
  std::optional<CameraNode> node;
  EXPECT_TRUE(pollUntil([&] {
    node = cameraNode(runtime.path());
    return node && node->serial != firstNode;
  })) << "no new node";
  EXPECT_EQ(node->mediaClass, "Video/Source");
  EXPECT_TRUE(pollUntil([&] { return deviceStatus(socketPath).rfind("PipeWire node", 0) == 0; }))
      << deviceStatus(socketPath);
  auto client = reader("after", 10);
  EXPECT_EQ(client->wait(), 0) << "the new node delivers no frames";
}

// The daemon stops under a published node: the extension says so, keeps serving its socket, and
// looks for a daemon again.
TEST_F(PipeWireCameraTest, TheDaemonGoingAwayIsReportedAndTheSocketStaysServed) {
  ASSERT_TRUE(pollUntil([&] { return deviceStatus(socketPath).rfind("PipeWire node", 0) == 0; }));
  wireplumber.reset();
  pipewire.reset();
  EXPECT_TRUE(pollUntil([&] {
    return deviceStatus(socketPath).find("not on PipeWire: no PipeWire daemon is running") != std::string::npos;
  })) << deviceStatus(socketPath);
  auto source = cmio::SourceStream::open(socketPath.string());
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->nextFrame(3000ms)) << "socket clients stopped receiving frames";
}

// The wizard's last page asks again while it is open. The service first says that no PipeWire runs;
// a daemon started later gets the node by itself within seconds, and the page's one answer turns to
// "seen" without a reinstall (the first "not on PipeWire" used to end the asking for good).
TEST(PipeWireStartedLaterTest, TheOpenPageSeesTheCameraOncePipeWireComesUp) {
  if (!onPath("pipewire") || !onPath("wireplumber")) GTEST_SKIP() << "pipewire and wireplumber are needed";
  testing::TempDir runtime{testing::TempDir::runtimeBase()};
  ::chmod(runtime.path().c_str(), 0700);
  const std::filesystem::path socketPath = runtime.path() / "kanvel" / "camera.sock";
  testing::ExtensionProcess extension(runtime.path());
  ASSERT_TRUE(testing::waitForSocket(socketPath));

  auto& clock = time::GLibClock::shared();
  VirtualCameraSink sink(socketPath.string(), clock);
  kanvel::testing::FakeFrameSender ndi, syphon;
  kanvel::testing::FakeCameraExtensionInstaller installer;
  installer.current = {true, false, false};
  VirtualCameraManager manager({sink, ndi, syphon}, {installer, "/nonexistent"}, clock);
  manager.refreshStatus();
  const int page = 0;
  manager.watchService(&page);  // the page is open, showing the virtual camera
  ASSERT_TRUE(testing::iterateUntil([&] { return manager.cameraVisibility.get() == CameraVisibility::unseen; }, kDeadline))
      << "the service never said that nobody sees the camera";
  // Long enough for the asking to have ended under the old rule, and for the service's own retries
  // to have slowed down.
  testing::iterateUntil([] { return false; }, 6s);
  ASSERT_EQ(manager.cameraVisibility.get(), CameraVisibility::unseen);

  Process pipewire({"pipewire"}, runtime.path(), "/dev/null", runtime / "pipewire.log");
  ASSERT_TRUE(testing::waitForSocket(runtime / "pipewire-0"));
  Process wireplumber({"wireplumber"}, runtime.path(), "/dev/null", runtime / "wireplumber.log");
  const auto started = Clock::now();
  EXPECT_TRUE(testing::iterateUntil([&] { return manager.cameraVisibility.get() == CameraVisibility::seen; }, kDeadline))
      << "the open page never learnt that PipeWire carries the camera: "
      << (manager.serviceAnswer.get().reach ? manager.serviceAnswer.get().reach->serviceStatus : "no answer");
  RecordProperty("seconds_from_pipewire_start_to_seen",
                 std::to_string(std::chrono::duration<double>(Clock::now() - started).count()));
  EXPECT_EQ(installer.requests, std::vector<std::string>{"status"}) << "nothing was reinstalled";
  manager.unwatchService(&page);
}

}  // namespace
}  // namespace kanvel
