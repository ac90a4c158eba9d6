// Camera discovery under a PipeWire graph whose video sources come and go quickly, as a browser's
// camera streams do, with the graph's own "kanvel Camera" among them: the real daemon and session
// manager, headless, and a client of our own making hundreds of sources. Discovery runs over and
// over, hot-plug watching included, and the list it gives never changes: no stream of the graph is
// a camera, and nothing of PipeWire runs inside this process.
#include "platform/capture/GStreamerCaptureBackend.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kanvel::platform::capture {
namespace {

using namespace std::chrono_literals;

constexpr int kChurnCycles = 400;
// Generous: several builds share the machine.
constexpr auto kDeadline = 240s;

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  ::pclose(pipe);
  return text;
}

// A program of the test's PipeWire session, its output in a file, ended by its id.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::filesystem::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  // Its exit status once it has ended, none while it runs.
  std::optional<int> exited() {
    int status = 0;
    if (pid_ <= 0) return status_;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

template <typename Check>
bool pollUntil(Check check) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

// The names of this process's threads; GStreamer's PipeWire plugin runs the graph's events on one
// named "pipewire-main-loop" (cut to 15 characters).
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = contentsOf(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

std::string describe(const std::vector<CaptureDevice>& devices) {
  std::string text;
  for (const auto& d : devices) text += "[" + d.uniqueID + " \"" + d.localizedName + "\"] ";
  return text;
}

class PipeWireChurnDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("pipewire") || !onPath("wireplumber") || !onPath("pw-dump")) {
      GTEST_SKIP() << "pipewire, wireplumber and pw-dump are needed (scripts/setup installs them)";
    }
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtimeDir, nullptr) << "run under tests/support/with-runtime-dir";
    runtime_ = runtimeDir;
    pipewire_.emplace(std::vector<std::string>{"pipewire"}, runtime_ / "pipewire.log");
    ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(runtime_ / "pipewire-0"); })) << contentsOf(runtime_ / "pipewire.log");
    wireplumber_.emplace(std::vector<std::string>{"wireplumber"}, runtime_ / "wireplumber.log");
  }

  std::filesystem::path runtime_;
  std::optional<Child> pipewire_;
  std::optional<Child> wireplumber_;
};

TEST_F(PipeWireChurnDiscovery, TheCameraListHoldsWhileTheGraphChurns) {
  auto backend = GStreamerCaptureBackend::create();
  int connected = 0;
  // Watching for hot-plug starts the providers' own monitoring, where a graph's nodes would be bound.
  const auto watch = backend->watchConnected([&] { ++connected; });
  const auto before = backend->discoverDevices();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(before.back().isSample) << describe(before);
  EXPECT_EQ(before.back().uniqueID, kSampleDeviceID);
  for (const auto& device : before) {
    if (!device.isSample) {
      EXPECT_EQ(device.uniqueID.rfind("v4l2:", 0), 0u) << describe(before);
    }
  }

  const auto churnLog = runtime_ / "churn.log";
  Child churn({KANVEL_NODE_CHURN, std::to_string(kChurnCycles)}, churnLog);
  ASSERT_TRUE(churn.started());
  // The graph really holds the sources a PipeWire client would list as cameras.
  ASSERT_TRUE(pollUntil([&] { return output("pw-dump 2>/dev/null").find("\"kanvel Camera\"") != std::string::npos; }))
      << contentsOf(churnLog);

  int rounds = 0;
  std::optional<int> ended;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!(ended = churn.exited()) && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const auto now = backend->discoverDevices();
    ++rounds;
    ASSERT_EQ(describe(now), describe(before)) << "round " << rounds << "\n" << contentsOf(churnLog);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(ended, 0) << contentsOf(churnLog);
  EXPECT_NE(contentsOf(churnLog).find("cycles " + std::to_string(kChurnCycles)), std::string::npos) << contentsOf(churnLog);
  EXPECT_GT(rounds, 0);
  RecordProperty("discoveryRounds", rounds);
  EXPECT_EQ(connected, 0) << "a stream of the graph was announced as a camera";
  for (const auto& name : threadNames()) EXPECT_EQ(name.rfind("pipewire", 0), std::string::npos) << name;
}

// The application's own output is no camera, whatever its loopback device was named when the
// module was loaded; a real camera whose name merely mentions kanvel is one.
TEST(OwnOutputDevices, TheVirtualCameraAndLoopbackDevicesAreNotCameras) {
  struct Case {
    const char* name;
    const char* driver;
    bool own;
  };
  const Case cases[] = {
      {"kanvel Camera", "", true},
      {"kanvel Camera", "v4l2 loopback", true},
      {"Dummy video device (0x0000)", "v4l2 loopback", true},
      {"Integrated Camera: Integrated C", "uvcvideo", false},
      {"Kanvel Fan Cam", "uvcvideo", false},
      {"kanvel camera", "uvcvideo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOwnOutputDevice(c.name, c.driver), c.own) << c.name << " / " << c.driver;
}

}  // namespace
}  // namespace kanvel::platform::capture
