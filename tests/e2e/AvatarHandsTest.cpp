// The avatar mode as a performer meets it with hand and pose tracking on: a recording of a person with
// a raised hand plays as the sample device, the real landmarker library tracks it, and the avatar page
// reports the arm on the side the mirror setting puts it following the tracking.
#include "KanvelProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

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

// The time of day of the timed line whose clock stands at `clock` ("…-INFO: 23:59:41.427: …"), in
// seconds from the log's first timed line: a run that passes midnight goes on counting up.
std::optional<double> secondsIntoLog(const std::string& log, size_t clock) {
  const auto timeOfDay = [&](size_t at) -> std::optional<double> {
    int h = 0, m = 0;
    double sec = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at + 6, "%d:%d:%lf", &h, &m, &sec) != 3) return std::nullopt;
    return h * 3600.0 + m * 60 + sec;
  };
  const auto first = timeOfDay(log.find("INFO: "));
  const auto at = timeOfDay(clock);
  if (!first || !at) return std::nullopt;
  constexpr double kDay = 24 * 3600.0;
  return *at >= *first ? *at - *first : *at - *first + kDay;
}

// The avatar page's reports of its arms, "… the avatar's left arm follows, its right arm rests", each
// with its time in the log.
struct ArmReport {
  double at = 0;
  bool left = false, right = false;
};

std::vector<ArmReport> armReports(const std::string& log) {
  std::vector<ArmReport> reports;
  const std::string marker = "VRMWebView: the avatar's left arm ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const size_t clock = log.find("INFO: ", lineStart);
    if (clock == std::string::npos || clock > at) continue;
    const auto time = secondsIntoLog(log, clock);
    if (!time) continue;
    const size_t lineEnd = log.find('\n', at);
    const std::string line = log.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
    reports.push_back({*time, line.find("left arm follows") != std::string::npos,
                       line.find("right arm follows") != std::string::npos});
  }
  return reports;
}

// The time of the log's last timed line: the tracker writes one every 30 frames.
double lastLogTime(const std::string& log) { return secondsIntoLog(log, log.rfind("INFO: ")).value_or(0); }

// The share of the time from the first report to `end` in which the right (or the left) arm followed;
// each report holds until the next.
double followingShare(const std::vector<ArmReport>& reports, bool right, double end) {
  if (reports.empty() || end <= reports.front().at) return 0;
  double following = 0;
  for (size_t i = 0; i < reports.size(); ++i) {
    const double until = i + 1 < reports.size() ? reports[i + 1].at : end;
    if (right ? reports[i].right : reports[i].left) following += until - reports[i].at;
  }
  return following / (end - reports.front().at);
}

// Plays the avatar mode on a clip until the page has reported its arms for twenty seconds (it reports
// a change, at most once a second), and answers the share of that time in which the right (or the
// left) arm followed (-1 when the run never got there), with the log.
struct ClipRun {
  double share = -1;
  std::string log;
};
ClipRun followingShareOnAClip(const std::filesystem::path& clip, bool mirrored, bool right) {
  ::setenv("KANVEL_SAMPLE_CLIP", clip.c_str(), 1);
  TempDir home;
  writeConfiguration(home.path(), avatarConfiguration(mirrored));
  KanvelProcess kanvel(home.path());
  ::unsetenv("KANVEL_SAMPLE_CLIP");
  if (!kanvel.started()) return {};
  EXPECT_TRUE(kanvel.waitForLog("VRMWebView: the page shows", kDeadline)) << kanvel.log();
  // Hands reached the tracker: its periodic line counts the hands it assigned.
  EXPECT_TRUE(kanvel.waitFor([&] { return handsReachedTheTracker(kanvel.log()); }, kDeadline)) << kanvel.log();
  const bool reported = kanvel.waitFor([&] {
    const std::string log = kanvel.log();
    const auto reports = armReports(log);
    return !reports.empty() && lastLogTime(log) - reports.front().at >= 20;
  }, kDeadline);
  const std::string log = kanvel.log();
  EXPECT_TRUE(reported) << "the page never reported its arms:\n" << log;
  EXPECT_EQ(log.find("UpperBodyTracker init failed"), std::string::npos) << log;
  kanvel.stop();
  return {reported ? followingShare(armReports(log), right, lastLogTime(log)) : -1, log};
}

struct Case {
  bool mirrored;
  bool rightFollows;  // the avatar's arm that copies the performer's raised right arm
};

class AvatarHands : public ::testing::TestWithParam<Case> {};

// The woman raises her right hand and holds her left arm folded, its wrist now and then in view.
// Unmirrored, the avatar copies her as the camera sees her: its right arm follows throughout;
// mirrored, it is her reflection: its left arm does. The folded arm comes and goes.
TEST_P(AvatarHands, TheRaisedArmOfTheRecordingMovesTheAvatarsArmOnTheMirrorsSide) {
  const Case c = GetParam();
  const auto clip = footage("person-raised-hand.mp4");
  ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
  const auto run = followingShareOnAClip(clip, c.mirrored, c.rightFollows);
  EXPECT_GE(run.share, 0.8) << run.log;
}

// The built-in sample clip shows two people from the chest up: the woman holds a glass by her shoulder
// with her right hand, everything else of their arms is out of the picture or hidden, where the pose
// model still guesses wrists (and the hand landmarker finds a hand in the foreground man's hair).
// Mirrored, her right arm is the avatar's left and its right arm, copying her hidden left and the
// man's arms below the picture, stays at rest; unmirrored, the other way round.
class AvatarHandsOnTheSampleClip : public ::testing::TestWithParam<bool> {};

TEST_P(AvatarHandsOnTheSampleClip, ArmsTheCameraDoesNotShowRest) {
  const bool mirrored = GetParam();
  TempDir home;
  writeConfiguration(home.path(), avatarConfiguration(mirrored));
  KanvelProcess kanvel(home.path());
  ASSERT_TRUE(kanvel.started());
  ASSERT_TRUE(kanvel.waitForLog("VRMWebView: the page shows", kDeadline)) << kanvel.log();
  ASSERT_TRUE(kanvel.waitForLog("UpperBodyTracker pose=", kDeadline)) << "the pose and hand tracker never ran:\n" << kanvel.log();
  // Fifteen seconds of the page's reports (or of its silence: it reports only a change).
  const double from = lastLogTime(kanvel.log());
  ASSERT_TRUE(kanvel.waitFor([&] { return lastLogTime(kanvel.log()) - from >= 15; }, kDeadline)) << kanvel.log();
  const std::string log = kanvel.log();
  const auto reports = armReports(log);
  EXPECT_LT(followingShare(reports, mirrored, lastLogTime(log)), 0.05) << log;
  kanvel.stop();
}

INSTANTIATE_TEST_SUITE_P(MirrorOnAndOff, AvatarHandsOnTheSampleClip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mirrored" : "Unmirrored"; });

// A hand held close to the camera, no head or shoulders in view (the shared footage's hand clip): the
// hand tracker finds the hand, and with no shoulders to hang them from the avatar's arms rest. The pose
// model's person on the palm is no person.
TEST(AvatarHandsOnAHandCloseUp, TheHandIsTrackedAndTheArmsRest) {
  const auto clip = footage("hand_test_video.mp4");
  ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
  ::setenv("KANVEL_SAMPLE_CLIP", clip.c_str(), 1);
  TempDir home;
  writeConfiguration(home.path(), avatarConfiguration(false));
  KanvelProcess kanvel(home.path());
  ::unsetenv("KANVEL_SAMPLE_CLIP");
  ASSERT_TRUE(kanvel.started());
  ASSERT_TRUE(kanvel.waitForLog("VRMWebView: the page shows", kDeadline)) << kanvel.log();
  EXPECT_TRUE(kanvel.waitFor([&] { return handsReachedTheTracker(kanvel.log()); }, kDeadline)) << kanvel.log();
  const double from = lastLogTime(kanvel.log());
  ASSERT_TRUE(kanvel.waitFor([&] { return lastLogTime(kanvel.log()) - from >= 12; }, kDeadline)) << kanvel.log();
  const std::string log = kanvel.log();
  EXPECT_EQ(log.find("arm follows"), std::string::npos) << log;
  kanvel.stop();
}

class AvatarHandsOnASelfie : public ::testing::TestWithParam<Case> {};

// A woman before a webcam (the shared footage's selfie clip): her left hand before her chest, mostly
// cut off by the bottom edge, where the pose calls its wrist unsure; her right arm mostly below the
// picture. The hand tracker follows her left hand from its own landmarks, and the avatar's arm that
// copies it holds it: unmirrored its left arm, mirrored its right.
TEST_P(AvatarHandsOnASelfie, TheArmOfTheHandInViewHoldsIt) {
  const Case c = GetParam();
  const auto source = footage("selfie_webcam.mp4");
  ASSERT_TRUE(std::filesystem::exists(source)) << source;
  // The sample device loops its clip; played forth and back, the performer never jumps from the last
  // frame to the first, which no camera shows and which any tracker would lose her hand at.
  TempDir clipFolder;
  const auto clip = clipFolder.path() / "selfie-forth-and-back.mp4";
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + source.string() +
                              "' -filter_complex '[0:v]split[a][b];[b]reverse[r];[a][r]concat=n=2:v=1:a=0' -an "
                              "-c:v libx264 -preset veryfast -crf 20 '" + clip.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto run = followingShareOnAClip(clip, c.mirrored, c.rightFollows);
  std::cout << "the arm copying her left hand held it " << run.share * 100 << " % of the time\n";
  // Wherever the application joins the clip, her hand is followed on her own side from the moment it
  // is found (100 % of the page's reports in runs on a quiet machine). Joined where her hand is hard
  // to find, the first finding can take two seconds of the twenty, and the page samples its arms once
  // a second; a hand given to the other side held the arm half the time.
  EXPECT_GE(run.share, 0.75) << run.log;
}

INSTANTIATE_TEST_SUITE_P(MirrorOnAndOff, AvatarHandsOnASelfie, ::testing::Values(Case{false, false}, Case{true, true}),
                         [](const auto& info) { return info.param.mirrored ? "Mirrored" : "Unmirrored"; });

INSTANTIATE_TEST_SUITE_P(MirrorOnAndOff, AvatarHands, ::testing::Values(Case{false, true}, Case{true, false}),
                         [](const auto& info) { return info.param.mirrored ? "Mirrored" : "Unmirrored"; });

}  // namespace
