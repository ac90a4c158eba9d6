#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/facekit/FaceKitKeys.h"
#include "platform/facekit/SampleClip.h"
#include "platform/files/AppPaths.h"
#include "platform/time/GLibClock.h"
#include "support/TempDir.h"
#include "tracking/facetracker/FaceCVATracker.h"

namespace kanvel {
namespace {

using namespace test;

FaceCVATracker::Configuration engineConfiguration() {
  auto configuration = FaceCVATracker::defaultConfiguration();
  configuration.keyProbePath = std::filesystem::path(::testing::TempDir()) / "facekit-key-probe.txt";
  return configuration;
}

class FaceKitEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tracker = new FaceCVATracker(engineConfiguration(), time::GLibClock::shared());
    FaceCVAError error;
    bootstrapped = tracker->bootstrap(&error);
    bootError = error.description;
  }
  static void TearDownTestSuite() {
    delete tracker;
    tracker = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(bootstrapped) << bootError; }

  // Frames far apart in time, so the engine's smoothing never blends one case into the next.
  FaceCVATrackedFaceResult track(const Nv12Frame& frame, const std::vector<FaceCVADetectedFaceBox>& seeds) {
    return track(planeOf(frame), seeds);
  }
  FaceCVATrackedFaceResult track(const FaceCVAFramePlanes& plane, const std::vector<FaceCVADetectedFaceBox>& seeds) {
    nextTime += 10;
    std::optional<FaceCVAFrameOutput> output;
    EXPECT_EQ(tracker->processPixelBuffer(&plane, plane.width, plane.height, seeds, nextTime, 0, nullptr, &output), 0);
    if (!output || output->faces.empty()) return {};
    return output->faces.front();
  }
  float blendshape(const FaceCVATrackedFaceResult& face, facekit::keys::Blendshape which) { return face.blendshapes.at(which); }

  static inline FaceCVATracker* tracker = nullptr;
  static inline bool bootstrapped = false;
  static inline std::string bootError;
  static inline double nextTime = 0;
};

TEST_F(FaceKitEngineTest, SemanticsListTheFaceKitNames) {
  FaceCVAError error;
  auto semantics = tracker->loadSemantics(&error);
  ASSERT_TRUE(semantics) << error.description;
  EXPECT_TRUE(semantics->valid);
  ASSERT_EQ(semantics->blendshapeNames.size(), 51u);
  EXPECT_EQ(semantics->blendshapeNames.front(), "eyeBlink_L");
  EXPECT_EQ(semantics->blendshapeNames[19], "jawOpen");
  EXPECT_EQ(semantics->blendshapeNames.back(), "cheekSquint_R");
  EXPECT_EQ(semantics->landmarkNames.size(), 66u);
  EXPECT_EQ(semantics->landmarkNames.front(), "jaw_0");
  EXPECT_EQ(semantics->landmarkNames.back(), "inner_lip_7");
  EXPECT_TRUE(semantics->meshVerticesXYZ.empty());
}

TEST_F(FaceKitEngineTest, FaceFromSeedHasLandmarksInsideItAndSaneOutputs) {
  const Nv12Frame frame = clipFrame(130);
  ASSERT_FALSE(frame.luma.empty());
  const auto face = track(frame, {seedBox(frame, 410, 194, 150, 151)});
  ASSERT_TRUE(face.valid);
  ASSERT_EQ(face.landmarkXY.size(), 132u);
  // Landmarks are image pixels (the overlays place them by the image size); the outline may reach
  // a little past the seed's square at the jaw and the temples.
  const double x = 410, y = 194, width = 150, height = 151;
  const double marginX = width * 0.12, marginY = height * 0.12;
  for (std::size_t i = 0; i + 1 < face.landmarkXY.size(); i += 2) {
    EXPECT_GE(face.landmarkXY[i], x - marginX) << i;
    EXPECT_LE(face.landmarkXY[i], x + width + marginX) << i;
    EXPECT_GE(face.landmarkXY[i + 1], y - marginY) << i;
    EXPECT_LE(face.landmarkXY[i + 1], y + height + marginY) << i;
  }
  EXPECT_GT(face.rectWidth, 0);
  EXPECT_GE(face.confidence, 0);
  EXPECT_LE(face.confidence, 1);
  ASSERT_EQ(face.blendshapes.size(), 51u);
  for (float value : face.blendshapes) {
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 1);
  }
  for (float v : face.poseRotation) EXPECT_TRUE(std::isfinite(v));
  for (float v : face.poseTranslation) EXPECT_TRUE(std::isfinite(v));
  for (float v : face.gazeXYZ) EXPECT_TRUE(std::isfinite(v));
  EXPECT_LT(face.poseTranslation[2], 0);  // in front of the camera, which looks down -z
  EXPECT_TRUE(std::isfinite(face.angleYaw) && std::isfinite(face.anglePitch) && std::isfinite(face.angleRoll));
  EXPECT_TRUE(face.identityCoefficients.has_value());
  EXPECT_FALSE(face.recognitionFrameworkVersion.empty());
  // The mesh's 478 points in the face's own frame, metres: the face is some 15 cm across and the
  // points centre on it.
  ASSERT_EQ(face.meshXYZ.size(), 478u * 3);
  float minX = face.meshXYZ[0], maxX = minX, sumZ = 0;
  for (std::size_t i = 0; i < face.meshXYZ.size(); i += 3) {
    minX = std::min(minX, face.meshXYZ[i]), maxX = std::max(maxX, face.meshXYZ[i]);
    sumZ += face.meshXYZ[i + 2];
  }
  EXPECT_GT(maxX - minX, 0.10f);
  EXPECT_LT(maxX - minX, 0.25f);
  EXPECT_LT(std::abs(sumZ / 478), 0.05f);
}

// A camera that gives only grey frames (no chroma plane) is tracked as well; a chroma plane whose
// rows are shorter than the frame is refused, not read past its end.
TEST_F(FaceKitEngineTest, GreyFramesAreTrackedAndShortChromaRowsRefused) {
  const Nv12Frame frame = clipFrame(130);
  auto grey = planeOf(frame);
  grey.chroma = nullptr, grey.chromaBytesPerRow = 0;
  const auto face = track(grey, {seedBox(frame, 410, 194, 150, 151)});
  EXPECT_TRUE(face.valid);
  EXPECT_NEAR(face.rectX, 410.0 / frame.width(), 0.05);
  auto shortRows = planeOf(frame);
  shortRows.chromaBytesPerRow = std::size_t(frame.width()) / 2;
  std::optional<FaceCVAFrameOutput> output;
  EXPECT_EQ(tracker->processPixelBuffer(&shortRows, shortRows.width, shortRows.height, {}, nextTime += 10, 0, nullptr, &output),
            facekit::kErrorBadImage);
  EXPECT_FALSE(output);
}

TEST_F(FaceKitEngineTest, SeedAwayFromAnyFaceFindsNone) {
  const Nv12Frame frame = clipFrame(130);
  const auto face = track(frame, {seedBox(frame, 10, 380, 120, 120)});
  EXPECT_FALSE(face.valid);
}

TEST_F(FaceKitEngineTest, WithoutSeedTheEngineSearchesTheFrame) {
  const Nv12Frame frame = clipFrame(130);
  const auto face = track(frame, {});
  ASSERT_TRUE(face.valid);
  EXPECT_NEAR(face.rectX, 410.0 / frame.width(), 0.05);
}

TEST_F(FaceKitEngineTest, BlinkRisesWhenTheEyesClose) {
  struct Case { int closedFrame; cv::Rect closedBox; int openFrame; cv::Rect openBox; };
  const Case cases[] = {{29, {244, 194, 151, 151}, 39, {228, 178, 150, 150}},
                        {172, {194, 174, 180, 180}, 179, {214, 154, 180, 180}}};
  for (const auto& c : cases) {
    const Nv12Frame closedFrame = clipFrame(c.closedFrame), openFrame = clipFrame(c.openFrame);
    const auto closed = track(closedFrame, {seedBox(closedFrame, c.closedBox.x, c.closedBox.y, c.closedBox.width, c.closedBox.height)});
    const auto open = track(openFrame, {seedBox(openFrame, c.openBox.x, c.openBox.y, c.openBox.width, c.openBox.height)});
    ASSERT_TRUE(closed.valid && open.valid) << c.closedFrame;
    for (auto eye : {facekit::keys::eyeBlink_L, facekit::keys::eyeBlink_R}) {
      EXPECT_GT(blendshape(closed, eye), blendshape(open, eye) + 0.3f) << c.closedFrame << " eye " << eye;
    }
    EXPECT_GT(closed.studioBlinkLeft, open.studioBlinkLeft);
  }
}

// A face turns the other way in the mirrored frame, the far one (frame 60, 73 pixels wide) too; a
// face that small reads its turn within about 10 degrees, depending on where its crop falls.
TEST_F(FaceKitEngineTest, MirroredFrameTurnsTheOtherWay) {
  struct Case { int frame; cv::Rect box; double tolerance; };
  const Case cases[] = {{100, {394, 145, 150, 150}, 0.1}, {205, {233, 95, 310, 311}, 0.1}, {60, {477, 173, 73, 73}, 0.2}};
  for (const auto& c : cases) {
    const Nv12Frame frame = clipFrame(c.frame);
    const Nv12Frame mirrored = testing::mirrored(frame);
    const auto face = track(frame, {seedBox(frame, c.box.x, c.box.y, c.box.width, c.box.height)});
    const auto flipped = track(mirrored, {seedBox(mirrored, frame.width() - c.box.x - c.box.width, c.box.y, c.box.width, c.box.height)});
    ASSERT_TRUE(face.valid && flipped.valid) << c.frame;
    EXPECT_GT(std::abs(face.angleYaw), 0.03f) << c.frame;
    EXPECT_LT(face.angleYaw * flipped.angleYaw, 0) << c.frame << " yaw " << face.angleYaw << " mirrored " << flipped.angleYaw;
    EXPECT_NEAR(face.angleYaw, -flipped.angleYaw, c.tolerance) << c.frame;
  }
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A models folder of copies of the application's own, for the engine to read instead of them.
class ModelsCopy {
 public:
  ModelsCopy() : resources_(files::resourcesDirectory()) {
    std::filesystem::create_directories(folder());
    for (const char* name : {"face_detector.onnx", "face_landmarks_detector.onnx", "face_blendshapes.onnx"})
      std::filesystem::copy_file(resources_ / "models" / name, folder() / name);
    ::setenv("KANVEL_RESOURCES_DIR", scratch_.path().c_str(), 1);
  }
  ~ModelsCopy() { ::setenv("KANVEL_RESOURCES_DIR", resources_.c_str(), 1); }
  std::filesystem::path folder() const { return scratch_.path() / "models"; }

 private:
  std::filesystem::path resources_;
  testing::TempDir scratch_;
};

// A model cut short, one of random bytes and one that is another graph keep the engine from
// starting, and what comes back names the file and what is wrong with it; the runtime's own words
// come with what only it can tell.
TEST(FaceKitEngineModels, AnUnusableModelIsNamedWithWhatIsWrongWithIt) {
  using Problem = FaceModelFailure::Problem;
  using Spoil = std::function<void(const std::filesystem::path& folder)>;
  const auto cut = [](const char* name) {
    return [name](const std::filesystem::path& folder) {
      const std::string bytes = bytesOf(folder / name);
      writeBytes(folder / name, bytes.substr(0, bytes.size() / 2));
    };
  };
  const auto randomise = [](const char* name) {
    return [name](const std::filesystem::path& folder) {
      std::string bytes = bytesOf(folder / name);
      std::mt19937 random(7);
      for (char& c : bytes) c = char(random() & 0xff);
      writeBytes(folder / name, bytes);
    };
  };
  struct Case {
    const char* name;
    Spoil spoil;
    const char* file;
    Problem problem;
    bool runtimeWords;
  };
  const Case cases[] = {
      {"detector cut in half", cut("face_detector.onnx"), "face_detector.onnx", Problem::unreadable, true},
      {"blendshapes of random bytes", randomise("face_blendshapes.onnx"), "face_blendshapes.onnx", Problem::unreadable, true},
      {"blendshapes that are the detector",
       [](const auto& folder) { writeBytes(folder / "face_blendshapes.onnx", bytesOf(folder / "face_detector.onnx")); },
       "face_blendshapes.onnx", Problem::otherGraph, false},
      {"detector missing", [](const auto& folder) { std::filesystem::remove(folder / "face_detector.onnx"); }, "face_detector.onnx",
       Problem::missing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelsCopy models;
    c.spoil(models.folder());
    FaceCVATracker tracker(engineConfiguration(), time::GLibClock::shared());
    FaceCVAError error;
    EXPECT_FALSE(tracker.bootstrap(&error));
    EXPECT_FALSE(tracker.ready());
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.description, "CVAFaceTrackingCreate failed: " + std::to_string(facekit::kErrorModelUnavailable));
    ASSERT_TRUE(tracker.modelFailure());
    EXPECT_EQ(tracker.modelFailure()->file, models.folder() / c.file);
    EXPECT_EQ(tracker.modelFailure()->problem, c.problem);
    EXPECT_EQ(!tracker.modelFailure()->detail.empty(), c.runtimeWords) << tracker.modelFailure()->detail;
    EXPECT_EQ(error.failureReason, FaceCVADescribeModelFailure(*tracker.modelFailure()));
    EXPECT_NE(error.failureReason.find((models.folder() / c.file).string()), std::string::npos) << error.failureReason;
  }
  // The same copies, unspoilt, start it: what failed above is the spoilt file alone.
  ModelsCopy models;
  FaceCVATracker tracker(engineConfiguration(), time::GLibClock::shared());
  FaceCVAError error;
  EXPECT_TRUE(tracker.bootstrap(&error)) << error.description;
  EXPECT_FALSE(tracker.modelFailure());
}

// Something other than a model file in a model's place is told as what it is, in the words the hand
// bundles use for the same things, and nothing is read from it (a pipe with no writer or /dev/zero
// would keep a reader forever).
TEST(FaceKitEngineModels, WhatStandsInAModelsPlaceIsNamed) {
  using Problem = FaceModelFailure::Problem;
  using Place = std::function<void(const std::filesystem::path& model)>;
  const auto replaced = [](Place place) {
    return [place](const std::filesystem::path& model) {
      std::filesystem::remove(model);
      place(model);
    };
  };
  struct Case {
    const char* name;
    Place place;
    Problem problem;
    std::string words;  // after "<file>: "
  };
  // Root reads any file whatever its mode; the kernel's write-only settings refuse a read even to root.
  const bool root = ::geteuid() == 0;
  const Case cases[] = {
      {"missing", [](const auto& model) { std::filesystem::remove(model); }, Problem::missing, "there is no such file"},
      {"a folder", replaced([](const auto& model) { std::filesystem::create_directory(model); }), Problem::notAFile,
       "is a directory"},
      {"a link to /dev/zero", replaced([](const auto& model) { std::filesystem::create_symlink("/dev/zero", model); }),
       Problem::notAFile, "is a link to /dev/zero, a character device, not a regular file"},
      {"a named pipe", replaced([](const auto& model) { ASSERT_EQ(::mkfifo(model.c_str(), 0600), 0); }), Problem::notAFile,
       "is a named pipe, not a regular file"},
      {"unreadable",
       root ? Place(replaced([](const auto& model) { std::filesystem::create_symlink("/proc/sys/vm/drop_caches", model); }))
            : Place([](const auto& model) { std::filesystem::permissions(model, std::filesystem::perms::none); }),
       Problem::unopenable, "it cannot be opened: Permission denied"},
  };
  for (const char* name : {"face_detector.onnx", "face_blendshapes.onnx"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      ModelsCopy models;
      const auto model = models.folder() / name;
      c.place(model);
      FaceCVATracker tracker(engineConfiguration(), time::GLibClock::shared());
      FaceCVAError error;
      EXPECT_FALSE(tracker.bootstrap(&error));
      ASSERT_TRUE(tracker.modelFailure());
      EXPECT_EQ(tracker.modelFailure()->file, model);
      EXPECT_EQ(tracker.modelFailure()->problem, c.problem);
      EXPECT_EQ(error.failureReason, model.string() + ": " + c.words);
      EXPECT_EQ(tracker.modelFailure()->standing.has_value(), c.problem == Problem::notAFile);
    }
  }
}

// What the engine writes into the options is read back whole; what is not its shape gives nothing,
// and a problem name this side does not know is still a failure of that file.
TEST(FaceKitEngineModels, TheFailureInTheOptionsIsReadBack) {
  namespace keys = facekit::keys;
  auto entry = [](std::string file, std::string problem, std::string detail) {
    auto failure = cf::Dictionary::make();
    failure->set(keys::failureFile, cf::String::make(file));
    failure->set(keys::failureProblem, cf::String::make(problem));
    failure->set(keys::failureDetail, cf::String::make(detail));
    auto options = cf::Dictionary::make();
    options->set(keys::createFailure, failure);
    return options;
  };
  EXPECT_EQ(FaceCVAReadModelFailure(*entry("/m/face_detector.onnx", "unreadable", "Protobuf parsing failed.")),
            (FaceModelFailure{"/m/face_detector.onnx", FaceModelFailure::Problem::unreadable, "Protobuf parsing failed."}));
  EXPECT_EQ(FaceCVAReadModelFailure(*entry("/m/a.onnx", "too_new", "")),
            (FaceModelFailure{"/m/a.onnx", FaceModelFailure::Problem::unknown, ""}));
  EXPECT_EQ(FaceCVAReadModelFailure(*entry("", "missing", "")), std::nullopt);
  EXPECT_EQ(FaceCVAReadModelFailure(*cf::Dictionary::make()), std::nullopt);
}

}  // namespace
}  // namespace kanvel
