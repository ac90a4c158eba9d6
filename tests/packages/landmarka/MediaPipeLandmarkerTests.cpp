/*
 * Drives the hand and pose landmarkers against a double of the MediaPipe library. A test puts a
 * JSON script into the double through control, creates a landmarker and runs detect(), then reads
 * the double's report of the calls, records and timestamps it received and of the objects not yet
 * released. This works only because control and the landmarkers load the same library file and so
 * share its state. A script must be set before the call it is meant to affect.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "packages/landmarka/MediaPipeDoubleControl.h"
#include "packages/landmarka/MediaPipeHandLandmarker.h"
#include "packages/landmarka/MediaPipeLibrary.h"
#include "packages/landmarka/MediaPipePoseLandmarker.h"

using nlohmann::json;
using namespace kanvel::landmarka;
using kanvel::platform::PixelBuffer;

namespace {

// Each coordinate reveals its index and axis, so a shifted or swapped copy shows up. With base
// 0.5, point 19 is (0.69, 0.88, -0.019). Each point is a JSON array, to which tests can append
// further values.
json points(int count, float base = 0.1f) {
  json out = json::array();
  for (int i = 0; i < count; ++i) out.push_back({base + 0.01f * i, base + 0.02f * i, -0.001f * i});
  return out;
}

class LandmarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so tests can rely on library being
    // set.
    auto opened = MediaPipeLibrary::openFile(MediaPipeDoubleControl::libraryPath());
    ASSERT_TRUE(opened.ok()) << opened.error().description();
    library = *opened;
    // The process id keeps test processes that run side by side out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("landmarka-models-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    model = folder / "hand_landmarker.task";
    // The content is no real model, but a file has to exist here or create() refuses the path
    // before it reaches the library.
    std::ofstream(model) << "model";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::unique_ptr<MediaPipeHandLandmarker> makeHands(int numHands = 2) {
    auto created = MediaPipeHandLandmarker::create(library, model, numHands);
    EXPECT_TRUE(created.ok()) << created.error().description();
    return created.ok() ? std::move(created).value() : nullptr;
  }
  std::unique_ptr<MediaPipePoseLandmarker> makePose() {
    auto created = MediaPipePoseLandmarker::create(library, model, 1);
    EXPECT_TRUE(created.ok()) << created.error().description();
    return created.ok() ? std::move(created).value() : nullptr;
  }
  static std::shared_ptr<PixelBuffer> bgra() { return PixelBuffer::create(kanvel::platform::kPixelFormatBGRA, 64, 48); }

  // Declared first, so it is built before SetUp opens the library and destroyed after the other
  // members. Its constructor resets the double, which gives each test an empty report.
  MediaPipeDoubleControl control;
  std::shared_ptr<const MediaPipeLibrary> library;
  std::filesystem::path folder, model;
};

}  // namespace

TEST_F(LandmarkerTest, OptionsRecordHasTheLibraryLayout) {
  auto hands = makeHands(2);
  auto pose = makePose();
  const auto options = control.report()["options"];
  ASSERT_EQ(options.size(), 2u);
  // Records appear in creation order: index 0 is the hand landmarker with 2 results, index 1 the
  // pose landmarker with 1.
  for (const auto& [index, expectedCount] : {std::pair{0, 2}, std::pair{1, 1}}) {
    const auto& o = options[index];
    // The model is handed over by path, so the buffer fields must stay null and zero.
    EXPECT_TRUE(o["modelBufferNull"].get<bool>());
    EXPECT_EQ(o["modelBufferLength"], 0);
    EXPECT_EQ(o["modelPath"], model.string());
    EXPECT_EQ(o["delegate"], 1);
    EXPECT_EQ(o["selector"], 2);
    EXPECT_TRUE(o["reservedZero"].get<bool>());
    EXPECT_EQ(o["runningMode"], 2);
    EXPECT_EQ(o["numResults"], expectedCount);
    // 0.5 has an exact binary form, so plain equality holds even when a float is widened to
    // double.
    EXPECT_EQ(o["minDetection"], 0.5);
    EXPECT_EQ(o["minPresence"], 0.5);
    EXPECT_EQ(o["minTracking"], 0.5);
    EXPECT_EQ(o["word76"], 0);
    EXPECT_TRUE(o["callbackNull"].get<bool>());
  }
}

TEST_F(LandmarkerTest, RegionRecordPutsBottomBeforeRight) {
  auto hands = makeHands();
  auto frame = bgra();
  // The ROI lists right before bottom, while the library's record has them the other way round.
  // The four values differ, so a plain member-by-member copy would show as bottom 0.7 and right
  // 0.8.
  ASSERT_TRUE(hands->detect(*frame, MediaPipeROI{0.1f, 0.2f, 0.7f, 0.8f}).ok());
  ASSERT_TRUE(hands->detect(*frame, std::nullopt).ok());
  const auto regions = control.report()["regions"];
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0]["flag"], 1);
  EXPECT_FLOAT_EQ(regions[0]["left"].get<float>(), 0.1f);
  EXPECT_FLOAT_EQ(regions[0]["top"].get<float>(), 0.2f);
  EXPECT_FLOAT_EQ(regions[0]["bottom"].get<float>(), 0.8f);
  EXPECT_FLOAT_EQ(regions[0]["right"].get<float>(), 0.7f);
  EXPECT_EQ(regions[0]["rotation"], 0);
  // Without a region the library gets a null pointer, not a record that covers the whole picture.
  EXPECT_TRUE(regions[1].is_null());
}

TEST_F(LandmarkerTest, ImageViewDescribesTheLockedBuffer) {
  auto pose = makePose();
  auto frame = bgra();
  ASSERT_TRUE(pose->detect(*frame).ok());
  const auto image = control.report()["images"][0];
  EXPECT_TRUE(image["baseAddressSet"].get<bool>());
  EXPECT_EQ(image["width"], 64);
  EXPECT_EQ(image["height"], 48);
  // Compared with the buffer's own stride and not with 64 × 4, because a pixel buffer may pad its
  // rows.
  EXPECT_EQ(image["bytesPerRow"], frame->bytesPerRowOfPlane(0));
  EXPECT_EQ(image["format"], kanvel::platform::kPixelFormatBGRA);
  // The lock is needed only while the library reads the pixels; detect() must have released it by
  // the time it returns.
  EXPECT_FALSE(frame->isLocked());
}

TEST_F(LandmarkerTest, TimestampsAdvance33MillisecondsPerCallAndRestartWithEachInstance) {
  auto frame = bgra();
  {
    auto hands = makeHands();
    ASSERT_TRUE(hands->detect(*frame, std::nullopt).ok());
    ASSERT_TRUE(hands->detect(*frame, std::nullopt).ok());
  }
  auto pose = makePose();
  ASSERT_TRUE(pose->detect(*frame).ok());
  // The first two values come from one hand landmarker. The pose landmarker starts again at 33 and
  // not at 99, so the clock belongs to the instance.
  EXPECT_EQ(control.report()["timestamps"], json({33, 66, 33}));
}

TEST_F(LandmarkerTest, EachDetectionCallsTheLibraryInItsFixedOrder) {
  // The call succeeds, yet the library leaves an error text behind. The text has to be freed all
  // the same, hence ErrorFree right after HandDetect in the expected order.
  control.setScript({{"detectError", "left behind"}, {"detectStatus", 0}});
  auto hands = makeHands();
  auto frame = bgra();
  ASSERT_TRUE(hands->detect(*frame, std::nullopt).ok());
  // Destroys the landmarker before the report is read, so that HandClose is recorded and the
  // landmarker count can be zero.
  hands.reset();
  const auto report = control.report();
  EXPECT_EQ(report["calls"], json({"HandCreate", "ImageCreate", "HandDetect", "ErrorFree", "HandCloseResult", "ImageFree",
                                   "HandClose"}));
  EXPECT_EQ(report["outstandingErrors"], 0);
  EXPECT_EQ(report["outstandingImages"], 0);
  EXPECT_EQ(report["outstandingResults"], 0);
  EXPECT_EQ(report["landmarkers"], 0);
}

TEST_F(LandmarkerTest, HandConversion) {
  const json world20 = points(20, 0.5f);
  // The four hands have, in turn, too many points, too few, no score or name or world points, and
  // a score without a name.
  control.setScript({{"hand",
                      {{{"score", 0.9}, {"name", "Right"}, {"landmarks", points(25)}, {"world", points(25, 0.3f)}},
                       {{"score", 0.8}, {"name", "right"}, {"landmarks", points(5)}, {"world", world20}},
                       {{"landmarks", points(21)}},
                       {{"score", 0.7}, {"landmarks", points(21)}}}}});
  auto hands = makeHands(4);
  auto frame = bgra();
  const auto result = hands->detect(*frame, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error().description();
  ASSERT_EQ(result->hands.size(), 4u);
  EXPECT_EQ(result->imageWidth, 64);
  EXPECT_EQ(result->imageHeight, 48);
  struct Case { size_t normalized, world; float score; bool right; };
  // Lists are cut to 21 points but never filled up: 25 becomes 21, while 5 and 20 stay as they
  // are. A missing score reads as 0. Only the exact name "Right" marks a right hand, so "right"
  // and a missing name both give false.
  const Case cases[] = {{21, 21, 0.9f, true}, {5, 20, 0.8f, false}, {21, 0, 0.0f, false}, {21, 0, 0.7f, false}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result->hands[i].normalized.size(), cases[i].normalized);
    EXPECT_EQ(result->hands[i].world.size(), cases[i].world);
    EXPECT_FLOAT_EQ(result->hands[i].score, cases[i].score);
    EXPECT_EQ(result->hands[i].isRightHand, cases[i].right);
  }
  // Index 20 is the last point kept from the 25, so its values show that the cut drops the end of
  // the list and not the start.
  EXPECT_FLOAT_EQ(result->hands[0].normalized[20].x, 0.1f + 0.01f * 20);
  EXPECT_FLOAT_EQ(result->hands[0].normalized[20].z, -0.001f * 20);
  EXPECT_FLOAT_EQ(result->hands[1].world[19].y, 0.5f + 0.02f * 19);
}

// A joint the model places outside the picture comes with a low presence whatever its visibility: the
// pose's visibility is the lesser, so that nobody downstream follows a guess.
TEST_F(LandmarkerTest, APointsVisibilityIsNoMoreThanItsPresence) {
  // In the script, a fourth value on a point is its visibility and a fifth its presence; either
  // may be left out.
  json landmarks = points(33);
  landmarks[15].push_back(0.9);
  landmarks[15].push_back(0.1);  // a wrist below the picture, "visible"
  landmarks[16].push_back(0.3);
  landmarks[16].push_back(0.95);
  landmarks[11].push_back(0.8);  // visibility only
  control.setScript({{"pose", {{{"landmarks", landmarks}, {"world", points(33, 0.4f)}}}}});
  auto pose = makePose();
  auto frame = bgra();
  const auto result = pose->detect(*frame);
  ASSERT_TRUE(result.ok()) << result.error().description();
  const auto& p = result->poses.at(0);
  // The lesser of the two wins whichever it is: min(0.9, 0.1) = 0.1 for point 15 and min(0.3,
  // 0.95) = 0.3 for point 16. Point 11 has no presence, which must not count as 0, so its 0.8
  // stands.
  EXPECT_FLOAT_EQ(p.visibility[15], 0.1f);
  EXPECT_FLOAT_EQ(p.visibility[16], 0.3f);
  EXPECT_FLOAT_EQ(p.visibility[11], 0.8f);
}

TEST_F(LandmarkerTest, ShortPoseIsPaddedTo33) {
  json landmarks = points(20);
  landmarks[0].push_back(0.25);  // the only point with a visibility
  control.setScript({{"pose", {{{"landmarks", landmarks}, {"world", points(3, 0.4f)}}}}});
  auto pose = makePose();
  auto frame = bgra();
  const auto result = pose->detect(*frame);
  ASSERT_TRUE(result.ok()) << result.error().description();
  ASSERT_EQ(result->poses.size(), 1u);
  const auto& p = result->poses[0];
  ASSERT_EQ(p.normalized.size(), 33u);
  ASSERT_EQ(p.visibility.size(), 33u);
  ASSERT_EQ(p.world.size(), 33u);
  EXPECT_FLOAT_EQ(p.visibility[0], 0.25f);
  // Point 19 was delivered without a visibility and counts as fully visible. The filler points
  // from 20 on get 0 instead, so code that goes by visibility does not take them for joints.
  EXPECT_FLOAT_EQ(p.visibility[19], 1.0f);
  EXPECT_FLOAT_EQ(p.normalized[19].x, 0.1f + 0.01f * 19);
  for (size_t i = 20; i < 33; ++i) {
    EXPECT_EQ(p.normalized[i], LandmarkPoint{}) << i;
    EXPECT_EQ(p.visibility[i], 0.0f) << i;
  }
  EXPECT_FLOAT_EQ(p.world[2].x, 0.4f + 0.02f);
  // World points are padded separately: only three were given, so index 3 is already filler
  // although the normalized list has a real point there.
  EXPECT_EQ(p.world[3], LandmarkPoint{});
}

TEST_F(LandmarkerTest, InvalidImageCallsNothingAndKeepsTheClock) {
  auto hands = makeHands();
  auto nv12 = PixelBuffer::create(kanvel::platform::kPixelFormat420f, 64, 48);
  // This pixel format is refused before the library is involved, so the call leaves no trace in
  // the report.
  const auto refused = hands->detect(*nv12, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().description(), "Invalid image buffer");
  auto frame = bgra();
  ASSERT_TRUE(hands->detect(*frame, std::nullopt).ok());
  const auto report = control.report();
  // The first accepted frame gets 33 and not 66: a refused frame must not advance the clock.
  EXPECT_EQ(report["timestamps"], json({33}));
  EXPECT_EQ(report["images"].size(), 1u);
}

TEST_F(LandmarkerTest, MissingModelNeverCallsTheLibrary) {
  const auto created = MediaPipeHandLandmarker::create(library, folder / "absent.task", 2);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().description(), "Missing model: " + (folder / "absent.task").string());
  // An empty call list shows that the path is checked before HandCreate is reached.
  EXPECT_TRUE(control.report()["calls"].empty());
}

// Only a path with nothing at its end is a missing model; whatever else stands there (a folder, a
// loop of links) is the library's to name, so it is handed the path.
TEST_F(LandmarkerTest, APathWithSomethingElseAtItGoesToTheLibrary) {
  std::filesystem::create_directory(folder / "folder.task");
  // A link to itself can never be resolved, which is a different failure from finding nothing.
  // dangling.task, in contrast, leads to a file that is never created and so counts as missing.
  std::filesystem::create_symlink(folder / "loop.task", folder / "loop.task");
  std::filesystem::create_symlink(folder / "gone.task", folder / "dangling.task");
  struct Case {
    const char* name;
    bool missing;
  } cases[] = {{"folder.task", false}, {"loop.task", false}, {"dangling.task", true}};
  for (const auto& c : cases) {
    // Clears the records of the previous case, so that the option count of 1 below refers to this
    // case alone.
    control.reset();
    const auto path = folder / c.name;
    const auto created = MediaPipeHandLandmarker::create(library, path, 1);
    if (c.missing) {
      ASSERT_FALSE(created.ok()) << c.name;
      EXPECT_EQ(created.error().description(), "Missing model: " + path.string());
      EXPECT_TRUE(control.report()["calls"].empty()) << c.name;
    } else {
      // Whether create() succeeds is left open here; what matters is that the library was handed
      // the path unchanged.
      ASSERT_EQ(control.report()["options"].size(), 1u) << c.name;
      EXPECT_EQ(control.report()["options"][0]["modelPath"], path.string());
    }
  }
}

TEST_F(LandmarkerTest, LibraryFailuresCarryTheirContextAndReleaseEverything) {
  struct Case {
    json script;
    bool pose;
    std::string description;
  };
  // The library's own text is used when there is one, otherwise the status number. The status is
  // printed as unsigned 32-bit, so -1 reads 4294967295. A null object with a good status is an
  // error of its own, and pose failures carry the HandLandmarker prefix too.
  const Case cases[] = {
      {{{"createStatus", 3}, {"createError", "bad model"}}, false, "HandLandmarker process failed: Create: bad model"},
      {{{"createStatus", -1}}, true, "HandLandmarker process failed: PoseCreate: status=4294967295"},
      {{{"createNull", true}}, false, "HandLandmarker create failed: null landmarker"},
      {{{"createNull", true}}, true, "HandLandmarker create failed: null pose landmarker"},
      {{{"imageStatus", 5}, {"imageError", "no pixels"}}, false, "HandLandmarker process failed: MpImageCV: no pixels"},
      {{{"imageNull", true}}, true, "HandLandmarker process failed: null image"},
      {{{"detectStatus", 7}, {"detectError", "graph"}}, false, "HandLandmarker process failed: DetectForVideo: graph"},
      {{{"detectStatus", 7}}, true, "HandLandmarker process failed: PoseDetectForVideo: status=7"},
  };
  // Shared by all cases, so a lock left behind by one failure would be noticed.
  auto frame = bgra();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Reset comes before the new script, so that no status or error text carries over from the
    // case before.
    control.reset();
    control.setScript(c.script);
    std::string description;
    if (c.pose) {
      auto created = MediaPipePoseLandmarker::create(library, model, 1);
      if (!created.ok()) description = created.error().description();
      else if (auto r = created.value()->detect(*frame); !r.ok()) description = r.error().description();
    } else {
      auto created = MediaPipeHandLandmarker::create(library, model, 2);
      if (!created.ok()) description = created.error().description();
      else if (auto r = created.value()->detect(*frame, std::nullopt); !r.ok()) description = r.error().description();
    }
    EXPECT_EQ(description, c.description);
    // The landmarker lived only inside the branch above and is destroyed by now, so the counts
    // below cover its release as well.
    const auto report = control.report();
    EXPECT_EQ(report["outstandingErrors"], 0);
    EXPECT_EQ(report["outstandingImages"], 0);
    EXPECT_EQ(report["outstandingResults"], 0);
    EXPECT_EQ(report["landmarkers"], 0);
    EXPECT_FALSE(frame->isLocked());
  }
}

TEST_F(LandmarkerTest, FailedDetectionClosesTheResultBeforeFreeingTheImage) {
  auto hands = makeHands();
  // Set after makeHands(), so creation runs without a script and only the detection fails.
  control.setScript({{"detectStatus", 2}});
  auto frame = bgra();
  ASSERT_FALSE(hands->detect(*frame, std::nullopt).ok());
  // The result is closed even though detection failed, and before the image is freed. No ErrorFree
  // appears because the script supplies no error text, and no HandClose because the landmarker is
  // still alive.
  EXPECT_EQ(control.report()["calls"], json({"HandCreate", "ImageCreate", "HandDetect", "HandCloseResult", "ImageFree"}));
}
