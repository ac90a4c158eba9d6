// The avatar mode as a performer meets it with hand and pose tracking on: a recording of a person with
// a raised hand plays as the sample device, the real landmarker library tracks it, and the avatar page
// reports the arm on the side the mirror setting puts it following the tracking.
#include "KanvelProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kanvel::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 240s;

std::filesystem::path footage(const char* name) {
  const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
  return std::filesystem::path(data != nullptr ? data : "tests/data") / "footage" / name;
}

std::string avatarConfiguration(bool mirrored) {
  return std::string(R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "avatarStudio",
      "camera.selectedDeviceID": "sample-clip", "camera.selectionMode": "manual", "avatar.videoDestination": "none",
      "tracking.handTrackingEnabled": true, "tracking.poseTrackingEnabled": true, "preview.vrmMirrored": )") +
         (mirrored ? "true" : "false") + "}";
}

// The tracker's line of every 30th frame: "UpperBodyTracker pose=… hands=N roi=…".
bool someTrackerLineHasHands(const std::string& log) {
  for (size_t at = log.find("UpperBodyTracker pose="); at != std::string::npos; at = log.find("UpperBodyTracker pose=", at + 1)) {
    const size_t hands = log.find(" hands=", at);
    if (hands != std::string::npos && log.compare(hands, 9, " hands=0 ") != 0) return true;
  }
  return false;
}

struct Case {
  bool mirrored;
  const char* follows;  // the avatar's arm that copies the performer's raised (left) arm
};

class AvatarHands : public ::testing::TestWithParam<Case> {};

// The woman raises her left hand. Unmirrored, the avatar copies her: its left arm follows; mirrored,
// it is her reflection: its right arm does.
TEST_P(AvatarHands, TheRaisedArmOfTheRecordingMovesTheAvatarsArmOnTheMirrorsSide) {
  const Case c = GetParam();
  const auto clip = footage("person-raised-hand.mp4");
  ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
  ::setenv("KANVEL_SAMPLE_CLIP", clip.c_str(), 1);
  TempDir home;
  writeConfiguration(home.path(), avatarConfiguration(c.mirrored));
  KanvelProcess kanvel(home.path());
  ::unsetenv("KANVEL_SAMPLE_CLIP");
  ASSERT_TRUE(kanvel.started());
  ASSERT_TRUE(kanvel.waitForLog("VRMWebView: the page shows", kDeadline)) << kanvel.log();
  // Hands reached the tracker: its periodic line counts the hands it assigned.
  EXPECT_TRUE(kanvel.waitFor([&] { return someTrackerLineHasHands(kanvel.log()); }, kDeadline)) << kanvel.log();
  const std::string follows = std::string(c.follows) == "left" ? "the avatar's left arm follows" : "its right arm follows";
  EXPECT_TRUE(kanvel.waitForLog(follows, kDeadline)) << "the avatar's " << c.follows << " arm never followed:\n" << kanvel.log();
  EXPECT_EQ(kanvel.log().find("UpperBodyTracker init failed"), std::string::npos) << kanvel.log();
  kanvel.stop();
}

INSTANTIATE_TEST_SUITE_P(MirrorOnAndOff, AvatarHands, ::testing::Values(Case{false, "left"}, Case{true, "right"}),
                         [](const auto& info) { return info.param.mirrored ? "Mirrored" : "Unmirrored"; });

}  // namespace
