#include "PreferencesFixture.h"
#include "preferences/TrackingPanePresenter.h"
#include "settings/L10n.h"

#include <clocale>
#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::FakeSnapshotSource;
using kanvel::testing::PreferencesFixture;

TEST(TrackingPanePresenter, EnablementMatrix) {
  using E = TrackingPanePresenter::Enablement;
  const struct {
    const char* useMode;
    bool hand, pose;
    E expected;  // hand switch, pose switch, shoulder, wrist
  } cases[] = {
      {"", true, true, {false, false, true, true}},
      {"faceLink", true, true, {false, false, true, true}},
      {"faceLink", false, true, {false, false, false, false}},
      {"avatarStudio", true, true, {true, true, true, true}},
      {"avatarStudio", false, true, {true, false, false, false}},
      {"avatarStudio", true, false, {true, true, false, false}},
      {"avatarStudioX", true, true, {false, false, true, true}},
  };
  for (const auto& c : cases) {
    const E got = TrackingPanePresenter::enablementFor(c.useMode, c.hand, c.pose);
    EXPECT_EQ(got, c.expected) << c.useMode << " hand " << c.hand << " pose " << c.pose << " -> " << got.handTracking
                               << got.poseTracking << got.shoulder << got.wristSource;
  }
}

// Without the landmarker library every upper-body row is greyed out, whatever the mode and the
// switches, and the switches keep what is stored.
TEST(TrackingPanePresenter, NothingOfTheUpperBodyIsOfferedWithoutTheLibrary) {
  for (const char* useMode : {"", "faceLink", "avatarStudio"}) {
    for (bool hand : {false, true}) {
      for (bool pose : {false, true}) {
        EXPECT_EQ(TrackingPanePresenter::enablementFor(useMode, hand, pose, false), TrackingPanePresenter::Enablement{})
            << useMode << hand << pose;
      }
    }
  }
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  f.preferences.useModeRaw = std::string("avatarStudio");
  TrackingPanePresenter presenter(f.preferences, tracker, tuning);
  EXPECT_EQ(presenter.enablement(), (TrackingPanePresenter::Enablement{true, true, true, true}));
  EXPECT_EQ(presenter.handTrackingUnavailable(), std::nullopt);
  tracker.hands = HandTrackingUnavailability{"MediaPipe library unavailable: libmediapipe_c.so not found", {}, std::nullopt};
  EXPECT_EQ(presenter.enablement(), TrackingPanePresenter::Enablement{});
  EXPECT_TRUE(f.preferences.handTrackingEnabled.get());
  EXPECT_TRUE(f.preferences.poseTrackingEnabled.get());
}

// The pane says what hand tracking needs and every folder it is looked for in, in both languages;
// a library that is there but refused is named with the loader's reason.
TEST(TrackingPanePresenter, TheNoticeNamesTheLibraryAndWhereItIsLookedFor) {
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  TrackingPanePresenter presenter(f.preferences, tracker, tuning);
  const std::vector<std::filesystem::path> folders = {"/opt/kanvel/lib/kanvel", "/opt/kanvel/share/kanvel",
                                                      "/opt/kanvel/share/kanvel/MediaPipe"};
  std::string english;
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    tracker.hands = HandTrackingUnavailability{"MediaPipe library unavailable: libmediapipe_c.so not found in …", folders,
                                               std::nullopt};
    const auto notice = presenter.handTrackingUnavailable();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, L10n::t("facetracker.handTracking.unavailable"));
    EXPECT_NE(notice->detail.find("libmediapipe_c.so"), std::string::npos);
    EXPECT_NE(notice->detail.find("MediaPipe"), std::string::npos);
    // One a line, in the order they are searched.
    std::string lines;
    for (const auto& folder : folders) lines += "\n" + folder.string();
    EXPECT_NE(notice->detail.find(lines), std::string::npos) << notice->detail;
    EXPECT_EQ(notice->detail.find("not found in"), std::string::npos) << "a missing library needs no loader words";
    if (std::string(language) == "en") english = notice->detail;
    else EXPECT_NE(notice->detail, english) << "the Japanese notice is Japanese";

    tracker.hands->unusableLibrary = folders[0] / "libmediapipe_c.so";
    tracker.hands->reason = "MediaPipe library unavailable: writable by other users: /opt/kanvel/lib/kanvel/libmediapipe_c.so";
    const auto refused = presenter.handTrackingUnavailable();
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->detail.find(L10n::t("facetracker.handTracking.unusable_fmt", (folders[0] / "libmediapipe_c.so").string(),
                                           tracker.hands->reason)),
              std::string::npos)
        << refused->detail;
  }
  L10n::setOverrideLocale(std::nullopt);
}

TEST(TrackingPanePresenter, ARefusedFaceEngineIsNamedWithTheCommandThatAllowsIt) {
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  TrackingPanePresenter presenter(f.preferences, tracker, tuning);
  EXPECT_EQ(presenter.faceEngineRefused(), std::nullopt);
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    tracker.engineRefused = files::RefusedFile{"/home/ada/src/kanvel/build/lib/kanvel/libkanvel-facekit.so",
                                               {files::LibraryRefusal::writableByOthers, {}, "/home/ada/src"}};
    const auto refused = presenter.faceEngineRefused();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, L10n::t("settings.tracking.face_engine_refused"));
    EXPECT_NE(refused->detail.find("/home/ada/src/kanvel/build/lib/kanvel/libkanvel-facekit.so"), std::string::npos);
    EXPECT_EQ(refused->command, "chmod go-w /home/ada/src");
    EXPECT_NE(refused->detail.find(refused->command), std::string::npos) << refused->detail;
  }
  L10n::setOverrideLocale(std::nullopt);
}

// A model file that kept the face engine from starting is named with what is wrong with it, in the
// user's language, the runtime's English words after that, and how to put it right.
TEST(TrackingPanePresenter, AnUnusableFaceModelIsNamedWithWhatIsWrongWithIt) {
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  TrackingPanePresenter presenter(f.preferences, tracker, tuning);
  EXPECT_EQ(presenter.faceModelUnusable(), std::nullopt);
  using Problem = FaceModelFailure::Problem;
  struct Case {
    Problem problem;
    const char* problemKey;
    std::string detail;
  };
  const Case cases[] = {
      {Problem::unreadable, "settings.tracking.face_model.unreadable", "Load model from /opt/m/face_detector.onnx failed:Protobuf parsing failed."},
      {Problem::otherGraph, "settings.tracking.face_model.other_graph", ""},
      {Problem::missing, "settings.tracking.face_model.missing", ""},
      {Problem::unknown, "settings.tracking.face_model.unknown", ""},
  };
  std::string english;
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.problemKey);
      tracker.modelFailure = FaceModelFailure{"/opt/kanvel/share/kanvel/models/face_detector.onnx", c.problem, c.detail};
      const auto notice = presenter.faceModelUnusable();
      ASSERT_TRUE(notice);
      EXPECT_EQ(notice->title, L10n::t("settings.tracking.face_model_unusable"));
      EXPECT_EQ(notice->detail.find(L10n::t("settings.tracking.face_model_unusable_fmt",
                                            std::string("/opt/kanvel/share/kanvel/models/face_detector.onnx"), L10n::t(c.problemKey))),
                0u)
          << notice->detail;
      EXPECT_EQ(notice->detail.find(L10n::t("settings.tracking.face_model.runtime_said_fmt", c.detail)) != std::string::npos,
                !c.detail.empty());
      EXPECT_NE(notice->detail.find(L10n::t("settings.tracking.face_model.fix")), std::string::npos);
      if (c.problem == Problem::unreadable) {
        if (std::string(language) == "en") english = notice->detail;
        else EXPECT_NE(notice->detail, english) << "the Japanese notice is Japanese";
      }
    }
  }
  L10n::setOverrideLocale(std::nullopt);
  tracker.modelFailure.reset();
  EXPECT_EQ(presenter.faceModelUnusable(), std::nullopt);
}

// What stands in a model's place is said in the user's language, as the hand bundles say it in
// English: the kind, where a link leads, and the system's reason a file cannot be opened.
TEST(TrackingPanePresenter, WhatStandsInAFaceModelsPlaceIsSaidInEachLanguage) {
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  TrackingPanePresenter presenter(f.preferences, tracker, tuning);
  using Problem = FaceModelFailure::Problem;
  using Kind = files::NotARegularFile::Kind;
  struct Case {
    const char* name;
    Problem problem;
    std::optional<files::NotARegularFile> standing;
    std::string detail;
    std::string english;  // the problem's words in the English notice
    const char* japaneseMark;  // a word the Japanese notice has
  };
  const Case cases[] = {
      {"missing", Problem::missing, std::nullopt, "", "there is no such file.", "ファイルがありません"},
      {"a folder", Problem::notAFile, files::NotARegularFile{Kind::directory, std::nullopt}, "", "it is a directory.", "フォルダー"},
      {"a link to /dev/zero", Problem::notAFile, files::NotARegularFile{Kind::characterDevice, "/dev/zero"}, "",
       "it is a link to /dev/zero, a character device, not a regular file.", "キャラクターデバイス"},
      {"a named pipe", Problem::notAFile, files::NotARegularFile{Kind::namedPipe, std::nullopt}, "",
       "it is a named pipe, not a regular file.", "名前付きパイプ"},
      {"unreadable", Problem::unopenable, std::nullopt, "Permission denied", "it cannot be opened: Permission denied.", "開けません"},
  };
  const std::string file = "/opt/kanvel/share/kanvel/models/face_detector.onnx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracker.modelFailure = FaceModelFailure{file, c.problem, c.detail, c.standing};
    L10n::setOverrideLocale(std::string("en"));
    const auto english = presenter.faceModelUnusable();
    ASSERT_TRUE(english);
    EXPECT_EQ(english->detail.rfind("The model file " + file + " cannot be used: " + c.english + "\n", 0), 0u) << english->detail;
    EXPECT_EQ(english->detail.find(L10n::t("settings.tracking.face_model.runtime_said_fmt", c.detail)), std::string::npos)
        << "the system's words are not the runtime's";
    L10n::setOverrideLocale(std::string("ja"));
    const auto japanese = presenter.faceModelUnusable();
    ASSERT_TRUE(japanese);
    EXPECT_NE(japanese->detail.find(c.japaneseMark), std::string::npos) << japanese->detail;
    EXPECT_NE(japanese->detail.find(file), std::string::npos) << japanese->detail;
    EXPECT_EQ(japanese->detail.find(" not a regular file"), std::string::npos) << japanese->detail;
  }
  L10n::setOverrideLocale(std::nullopt);
  tracker.modelFailure.reset();
}

// GTK takes the number locale from the environment; the read-outs must not follow it.
TEST(TrackingPanePresenter, ReadOutsUseADecimalPointUnderAGermanLocale) {
  const std::string previous = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
  const struct {
    std::string got, expected;
  } cases[] = {
      {TrackingPanePresenter::faceLossHoldText(0.5), "0.5 s"},
      {TrackingPanePresenter::faceLossHoldText(0), "0.0 s"},
      {TrackingPanePresenter::faceLossHoldText(10), "10.0 s"},
      {TrackingPanePresenter::limbReturnText(100), "100% (~500 ms)"},
      {TrackingPanePresenter::limbEntryText(100), "100% (~250 ms)"},
      {TrackingPanePresenter::limbReturnText(25), "25% (~125 ms)"},
      {TrackingPanePresenter::limbEntryText(25), "25% (~62 ms)"},  // 62.5 rounds half to even
      {TrackingPanePresenter::limbReturnText(200), "200% (~1000 ms)"},
      {TrackingPanePresenter::limbEntryText(200), "200% (~500 ms)"},
      {TrackingPanePresenter::smoothingText(0.15), "15%"},
      {TrackingPanePresenter::smoothingText(0.05), "5%"},
      {TrackingPanePresenter::smoothingText(1), "100%"},
      {TrackingPanePresenter::smoothingText(0), L10n::t("settings.tracking.smoothing_off")},
  };
  setlocale(LC_ALL, previous.c_str());
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Showing the pane tunes once and re-reads nothing; afterwards only real changes react, and only
// while the pane is on screen.
TEST(TrackingPanePresenter, ReactsOnlyToChangesWhileShown) {
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  tracker.current.cameraIntrinsicsSource = "marker";
  {
    TrackingPanePresenter presenter(f.preferences, tracker, tuning);
    f.preferences.faceLossHoldSeconds = 1.5;  // not on screen yet
    EXPECT_EQ(tracker.applied, 0);
    EXPECT_EQ(tuning.tunedSnapshot().cameraIntrinsicsSource, "pending");  // never tuned
    presenter.appear();
    EXPECT_EQ(tracker.applied, 0);
    EXPECT_EQ(tuning.tunedSnapshot().cameraIntrinsicsSource, "marker");  // tuned from the tracker's current snapshot
    EXPECT_NEAR(tuning.lastStrength(), 0.15, 1e-9);

    f.preferences.faceLossHoldSeconds = 2.0;
    f.preferences.faceLossHoldSeconds = 2.0;  // the same value again is no change
    EXPECT_EQ(tracker.applied, 1);
    f.preferences.handTrackingEnabled = false;  // the switches have no action of their own
    EXPECT_EQ(tracker.applied, 1);

    f.preferences.smoothingStrength = 0.5;
    EXPECT_NEAR(tuning.lastStrength(), 0.5, 1e-9);

    const int64_t resets = f.preferences.upperBodyFrontResetTick.get();
    presenter.resetUpperBodyFront();
    presenter.resetUpperBodyFront();
    EXPECT_EQ(f.preferences.upperBodyFrontResetTick.get(), resets + 2);

    presenter.disappear();
    f.preferences.faceLossHoldSeconds = 2.5;
    f.preferences.smoothingStrength = 0.7;
    EXPECT_EQ(tracker.applied, 1);
    EXPECT_NEAR(tuning.lastStrength(), 0.5, 1e-9);
  }
  f.preferences.faceLossHoldSeconds = 3.0;  // the pane is gone
  EXPECT_EQ(tracker.applied, 1);
}

// The settings window keeps its panes: every appearance retunes on the snapshot of that moment,
// with the strength stored meanwhile.
TEST(TrackingPanePresenter, EveryAppearanceRetunes) {
  PreferencesFixture f;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning(f.domain);
  TrackingPanePresenter presenter(f.preferences, tracker, tuning);
  const char* sources[] = {"first", "second", "third"};
  const double strengths[] = {0.15, 0.4, 0.8};
  for (int showing = 0; showing < 3; ++showing) {
    tracker.current.cameraIntrinsicsSource = sources[showing];
    if (showing > 0) f.preferences.smoothingStrength = strengths[showing];  // changed while off screen
    presenter.appear();
    EXPECT_TRUE(presenter.isShown());
    EXPECT_EQ(tuning.tunedSnapshot().cameraIntrinsicsSource, sources[showing]) << "showing " << showing;
    EXPECT_NEAR(tuning.lastStrength(), strengths[showing], 1e-9) << "showing " << showing;
    presenter.disappear();
    EXPECT_FALSE(presenter.isShown());
  }
}
