// Quitting while the hand tracker is busy: the avatar mode plays a recording with a raised hand, the
// real landmarker library runs its graphs on ONNX Runtime frame after frame, and the application is
// ended in each of the ways a user or a session ends it. The trackers stop before the process's exit
// takes the runtime down, so no graph runs on a runtime already gone.
#include "KanvelProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace kanvel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kDeadline = 240s;
constexpr int kQuitsEachWay = 3;

std::filesystem::path footage(const char* name) {
  const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
  return std::filesystem::path(data != nullptr ? data : "tests/data") / "footage" / name;
}

constexpr const char* kAvatarWithHands = R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "avatarStudio",
    "camera.selectedDeviceID": "sample-clip", "camera.selectionMode": "manual", "avatar.videoDestination": "none",
    "tracking.handTrackingEnabled": true, "tracking.poseTrackingEnabled": true})";

struct Way {
  const char* name;
  // Ends the running application as a user or a session would.
  void (*quit)(const KanvelProcess& kanvel);
};

void quitAction(const KanvelProcess&) {
  const int called = std::system(
      "gdbus call --session --dest com.tessaforge.kanvel --object-path /com/tessaforge/kanvel "
      "--method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null");
  ASSERT_EQ(called, 0);
}

const Way kWays[] = {
    {"SIGTERM", [](const KanvelProcess& kanvel) { kanvel.signal(SIGTERM); }},
    {"SIGINT", [](const KanvelProcess& kanvel) { kanvel.signal(SIGINT); }},
    {"the Quit action", quitAction},
};

// The lines a graph run on a torn-down runtime leaves: the runtime's own error lines, and the
// tracker's report of a failed frame.
void expectNoRunAfterTeardown(const std::string& log) {
  EXPECT_EQ(log.find("[E:onnxruntime"), std::string::npos) << log;
  EXPECT_EQ(log.find("process error"), std::string::npos) << log;
}

TEST(QuitWithHands, EveryWayOfQuittingStopsTheTrackersBeforeTheRuntimeGoes) {
  const auto clip = footage("person-raised-hand.mp4");
  ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
  for (const Way& way : kWays) {
    for (int round = 1; round <= kQuitsEachWay; ++round) {
      SCOPED_TRACE(std::string(way.name) + ", quit " + std::to_string(round));
      ::setenv("KANVEL_SAMPLE_CLIP", clip.c_str(), 1);
      TempDir home;
      writeConfiguration(home.path(), kAvatarWithHands);
      KanvelProcess kanvel(home.path());
      ::unsetenv("KANVEL_SAMPLE_CLIP");
      ASSERT_TRUE(kanvel.started());
      // Hands tracked: the landmarkers run a graph for nearly every frame from here on, so the quit
      // finds a frame in flight.
      ASSERT_TRUE(kanvel.waitFor([&] { return handsReachedTheTracker(kanvel.log()); }, kDeadline)) << kanvel.log();
      way.quit(kanvel);
      EXPECT_EQ(kanvel.waitForExit(60s), 0) << kanvel.log();
      expectNoRunAfterTeardown(kanvel.log());
    }
  }
}

// An installation of the build whose landmarker library is the scripted test double, which reads a
// bundle whole as the real one does, and whose hand bundle is a named pipe: the read lasts as long
// as the pipe's writer stays, as a bundle on a slow disk would.
class SlowBundleInstallation {
 public:
  explicit SlowBundleInstallation(const fs::path& root) : root_(root) {
    const fs::path built = fs::path(KANVEL_EXECUTABLE).parent_path().parent_path();
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "lib" / "kanvel");
    std::error_code linked;
    fs::create_hard_link(KANVEL_EXECUTABLE, root_ / "bin" / "kanvel", linked);
    if (linked) fs::copy_file(KANVEL_EXECUTABLE, root_ / "bin" / "kanvel");
    fs::copy_file(KANVEL_MEDIAPIPE_DOUBLE_PATH, root_ / "lib" / "kanvel" / "libmediapipe_c.so");
    const fs::path resources = built / "share" / "kanvel";
    fs::create_directories(resources_ / "MediaPipe");
    for (const auto& entry : fs::directory_iterator(resources)) {
      if (entry.path().filename() != "MediaPipe") fs::create_symlink(entry.path(), resources_ / entry.path().filename());
    }
    fs::create_symlink(resources / "MediaPipe" / "pose_landmarker_heavy.task", resources_ / "MediaPipe" / "pose_landmarker_heavy.task");
    ::mkfifo(bundle().c_str(), 0600);
    libraries_ = built / "lib" / "kanvel";
  }
  ~SlowBundleInstallation() { release(); }

  fs::path executable() const { return root_ / "bin" / "kanvel"; }
  fs::path bundle() const { return resources_ / "MediaPipe" / "hand_landmarker.task"; }
  const fs::path& resources() const { return resources_; }
  const fs::path& libraries() const { return libraries_; }

  // Whether a reader has the bundle open, and from then on holds it open as a writer that writes
  // nothing: the reader's read waits.
  bool holdTheReader() {
    if (writer_ < 0) writer_ = ::open(bundle().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer_ >= 0;
  }
  // The writer goes: the read ends.
  void release() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  fs::path root_;
  fs::path resources_ = root_ / "resources";
  fs::path libraries_;
  int writer_ = -1;
};

// A quit while the hand bundle is still being read ends the process at once, cleanly; a start right
// after it shows its window and registers as the application, though the bundle is still unread.
TEST(QuitWithHands, AQuitWhileTheBundleIsStillBeingReadEndsTheProcess) {
  TempDir home;
  SlowBundleInstallation installed(home.path() / "installed");
  writeConfiguration(home.path(), kAvatarWithHands);
  ::setenv("KANVEL_RESOURCES_DIR", installed.resources().c_str(), 1);
  ::setenv("KANVEL_LIBRARY_DIR", installed.libraries().c_str(), 1);
  ::setenv("KANVEL_MEDIAPIPE_DOUBLE_SCRIPT", R"({"createReadsModel": true})", 1);
  for (const char* start : {"first", "second"}) {
    SCOPED_TRACE(std::string("the ") + start + " start");
    KanvelProcess kanvel(home.path(), KanvelProcess::Command{{installed.executable().string()}, {}});
    ASSERT_TRUE(kanvel.started());
    ASSERT_TRUE(kanvel.waitFor([&] { return installed.holdTheReader(); }, kDeadline)) << kanvel.log();
    ASSERT_TRUE(kanvel.waitForLog("update controller started", kDeadline)) << kanvel.log();
    kanvel.signal(SIGTERM);
    const int status = kanvel.waitForExit(60s);
    installed.release();
    EXPECT_EQ(status, 0) << "the quit waited for the bundle's read\n" << kanvel.log();
    expectNoRunAfterTeardown(kanvel.log());
  }
  for (const char* name : {"KANVEL_RESOURCES_DIR", "KANVEL_LIBRARY_DIR", "KANVEL_MEDIAPIPE_DOUBLE_SCRIPT"}) ::unsetenv(name);
}

}  // namespace
