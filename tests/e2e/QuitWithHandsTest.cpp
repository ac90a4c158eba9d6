// Quitting while the hand tracker is busy: the avatar mode plays a recording with a raised hand, the
// real landmarker library runs its graphs on ONNX Runtime frame after frame, and the application is
// ended in each of the ways a user or a session ends it. The trackers stop before the process's exit
// takes the runtime down, so no graph runs on a runtime already gone.
#include "KanvelProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kanvel::testing;
using namespace std::chrono_literals;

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

}  // namespace
