#include "settings/L10n.h"
#include "shell/StatusTrackingPresenter.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace kanvel;

// The refused face engine is said in the summary's help, with the command that allows it; a running
// engine, or one that failed for another reason, has no help to give.
TEST(StatusTrackingPresenter, TheSummaryHelpNamesARefusedEngine) {
  L10n::setOverrideLocale("en");
  const files::RefusedFile refused{"/home/ada/kanvel/build/lib/kanvel/libkanvel-facekit.so",
                                   {files::LibraryRefusal::writableByOthers, {}, "/home/ada/src"}};
  const TrackingSnapshot snapshot;
  const std::string help = presentTrackingSummary(snapshot, {false, false, true}, refused).help;
  EXPECT_NE(help.find("libkanvel-facekit.so"), std::string::npos) << help;
  EXPECT_NE(help.find("chmod go-w /home/ada/src"), std::string::npos) << help;
  EXPECT_EQ(presentTrackingSummary(snapshot, {false, false, true}).help, "");
  EXPECT_EQ(presentTrackingSummary(snapshot, {true, false, true}, refused).help, "") << "a ready engine was not refused";
  L10n::setOverrideLocale(std::nullopt);
}

// A model file that kept the engine from starting is said in the summary's help too, where the
// summary only says "unavailable"; a refused engine says more and comes first.
TEST(StatusTrackingPresenter, TheSummaryHelpNamesAnUnusableFaceModel) {
  const files::RefusedFile refused{"/home/ada/kanvel/build/lib/kanvel/libkanvel-facekit.so",
                                   {files::LibraryRefusal::writableByOthers, {}, "/home/ada/src"}};
  const std::string why = "The model file /usr/share/kanvel/models/face_detector.onnx cannot be used: there is no such file.";
  TrackingSnapshot snapshot;
  snapshot.status = "AppleCVA unavailable";
  const TrackingSummaryView off = presentTrackingSummary(snapshot, {false, false, true}, std::nullopt, why);
  EXPECT_EQ(off.textKey, "tracking.unavailable");
  EXPECT_EQ(off.help, why);
  EXPECT_NE(presentTrackingSummary(snapshot, {false, false, true}, refused, why).help, why);
  EXPECT_EQ(presentTrackingSummary(snapshot, {true, false, true}, std::nullopt, why).help, "") << "a ready engine has no failure";
}

TEST(StatusTrackingPresenter, SummaryTextAndDotFollowTheirOwnRules) {
  struct Case {
    const char* name;
    TrackingModelFlags flags;
    bool holding;
    int64_t faces;
    std::string source;
    std::string status;
    std::string error;
    std::string text;
    StatusColor dot;
  };
  const Case cases[] = {
      {"estimating over a tracked face", {true, true, true}, false, 1, "FaceKit", "", "", "tracking.estimating", StatusColor::success},
      {"holding whatever the count", {true, false, true}, true, 1, "FaceKit", "", "", "tracking.holding", StatusColor::warning},
      {"active", {true, false, true}, false, 2, "FaceKit", "", "", "tracking.active", StatusColor::success},
      {"detecting", {true, false, true}, false, 0, "Vision", "", "", "tracking.detecting", StatusColor::danger},
      {"vision is exact", {true, false, true}, false, 0, "vision", "", "", "tracking.lost", StatusColor::danger},
      {"idle with camera stopped", {true, false, false}, false, 0, "none", "", "", "tracking.idle", StatusColor::secondary},
      {"unavailable in any case", {false, false, true}, false, 0, "none", "FaceKit UNAVAILABLE", "", "tracking.unavailable", StatusColor::danger},
      {"error message", {false, false, false}, false, 0, "none", "Idle", "boom", "tracking.unavailable", StatusColor::danger},
      {"ready without bridge", {false, false, false}, false, 1, "none", "Idle", "", "tracking.ready", StatusColor::danger},
      // Nothing is captured before the disclaimer: the bar neither says "starting" nor shows danger.
      {"before the disclaimer", {false, false, false, true}, false, 0, "none", "Idle", "", "tracking.awaiting_disclaimer",
       StatusColor::secondary},
      {"before the disclaimer, engine ready", {true, false, false, true}, false, 0, "none", "Idle", "",
       "tracking.awaiting_disclaimer", StatusColor::secondary},
      {"the camera runs once it is accepted", {true, false, true, true}, false, 0, "none", "", "", "tracking.lost",
       StatusColor::danger},
  };
  for (const Case& c : cases) {
    TrackingSnapshot s;
    s.isHoldingLastFrame = c.holding;
    s.trackedFaceCount = c.faces;
    // A face the frame found comes with its rectangle, as the tracker publishes it.
    for (int64_t f = 0; f < c.faces && !c.holding; ++f) s.detectedFaces.push_back({0.3f, 0.3f, 0.2f, 0.2f});
    s.faceSource = c.source;
    s.status = c.status;
    s.errorMessage = c.error;
    const TrackingSummaryView view = presentTrackingSummary(s, c.flags);
    EXPECT_EQ(view.textKey, c.text) << c.name;
    EXPECT_EQ(view.dot, c.dot) << c.name;
    EXPECT_EQ(view.dotLabelKey, c.flags.bridgeReady ? "a11y.facekit.ready" : "a11y.facekit.unavailable") << c.name;
  }
}

// A face counted without a rectangle of its own is the last face kept where the frame found none
// (after a scene cut, on an empty background): told as held, like the hold itself, never as tracked.
TEST(StatusTrackingPresenter, AKeptFaceIsToldAsHeld) {
  struct Case {
    const char* name;
    int64_t faces;
    bool holding, rect;
    std::string text;
    StatusColor dot;
  };
  const Case cases[] = {
      {"tracked with its rectangle", 1, false, true, "tracking.active", StatusColor::success},
      {"a miss bridged, no rectangle", 1, false, false, "tracking.holding", StatusColor::warning},
      {"held", 0, true, false, "tracking.holding", StatusColor::warning},
      {"held while a face returns", 0, true, true, "tracking.holding", StatusColor::warning},
      {"no face", 0, false, false, "tracking.lost", StatusColor::danger},
  };
  for (const auto& c : cases) {
    TrackingSnapshot s;
    s.trackedFaceCount = c.faces;
    s.isHoldingLastFrame = c.holding;
    s.faceSource = "FaceKit";
    s.status = "Tracking (FaceKit)";
    if (c.rect) s.detectedFaces = {{0.3f, 0.3f, 0.2f, 0.2f}};
    const TrackingSummaryView view = presentTrackingSummary(s, {true, false, true});
    EXPECT_EQ(view.textKey, c.text) << c.name;
    EXPECT_EQ(view.dot, c.dot) << c.name;
  }
}

TEST(StatusTrackingPresenter, FpsCellsAreThreeCharactersWithoutTheLocale) {
  // A decimal comma must not leak into the cells.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const std::pair<double, std::string> cases[] = {
      {30, " 30"}, {29.6, " 30"}, {0.4, " --"}, {0.5, "  0"}, {1.5, "  2"}, {2.5, "  2"}, {1500, "999"}, {999.4, "999"},
      {std::numeric_limits<double>::quiet_NaN(), " --"}, {std::numeric_limits<double>::infinity(), " --"}, {-3, " --"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(fpsCellText(rate, true), text) << rate;
  EXPECT_EQ(fpsCellText(30, false), " --");
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

TEST(StatusTrackingPresenter, HandAndRenderCellsOnlyWhileThoseRun) {
  EXPECT_EQ(presentFpsMeter({29.97, 25, 60, false, false, ""}), (FpsMeterView{" 30", " --", " --", "", false}));
  EXPECT_EQ(presentFpsMeter({29.97, 25, 60, true, false, ""}), (FpsMeterView{" 30", " 25", " --", "", false}));
  EXPECT_EQ(presentFpsMeter({0, 25, 60, true, true, ""}), (FpsMeterView{" --", " 25", " 60", "", false}));
}

// Without the landmarker library the hand cell carries the reason; it is marked as a warning only
// where hand tracking is asked for (Dudadu Zivode with the switch on), and never shows a rate.
TEST(StatusTrackingPresenter, TheHandCellSaysWhyHandsCannotBeTracked) {
  const std::string why = "Hand and pose tracking cannot run on this computer";
  EXPECT_EQ(presentFpsMeter({30, 25, 60, true, true, why}), (FpsMeterView{" 30", " --", " 60", why, true}));
  EXPECT_EQ(presentFpsMeter({30, 0, 60, false, true, why}), (FpsMeterView{" 30", " --", " 60", why, false}));
}

// The tracker keeps its statuses in fixed English (records, dumps); a view shows them in the
// interface's language, and a status it does not know as it is.
TEST(StatusTrackingPresenter, TrackingStatusesHaveWordsInTheInterfacesLanguage) {
  struct Case {
    const char* status;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"Tracking (FaceKit)", "tracking.active"},
      {"Tracking (Vision)", "tracking.active"},
      {"Holding last frame", "tracking.holding"},
      {"Tracking (FaceKit) (holding)", "tracking.holding"},
      {"No tracked face", "tracking.lost"},
      {"Waiting for AppleCVA", "tracking.ready"},
      {"AppleCVA unavailable", "tracking.unavailable"},
      {"Process failed", "tracking.process_failed"},
      {"Idle", "tracking.idle"},
      {"AppleCVA ready (52 blendshapes)", "tracking.idle"},
      {"AppleCVA ready (fallback blendshape names)", "tracking.idle"},
      {"Something new", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(trackingStatusKey(c.status), c.key) << c.status;
}

// A view that reads only the snapshot (the VTube Studio mapping editor's caption) says that face
// tracking cannot run when the engine failed to start, not that it is starting.
TEST(StatusTrackingPresenter, AWaitingStatusBesideAnEngineFailureIsUnavailable) {
  TrackingSnapshot starting;
  starting.status = "Waiting for AppleCVA";
  EXPECT_EQ(trackingStatusKey(starting), "tracking.ready");
  TrackingSnapshot refused = starting;
  refused.errorMessage = "kanvel did not open /srv/lib/kanvel/libkanvel-facekit.so: other users can change /srv.";
  EXPECT_EQ(trackingStatusKey(refused), "tracking.unavailable");
  TrackingSnapshot tracking = refused;
  tracking.status = "Tracking (FaceKit)";
  EXPECT_EQ(trackingStatusKey(tracking), "tracking.active") << "only a waiting status reads the failure";
}
