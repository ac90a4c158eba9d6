// The pose landmarker's worked example (pose_test_image.jpg, 960 × 640), stage by stage on the
// graphs of the built bundle. The example's figures were made with the CPU's sampling grid, so the
// stages here sample that way too.
#include <gtest/gtest.h>

#include <fstream>

#include "Footage.h"
#include "RealLibrary.h"
#include "platform/mediapipe/GraphCache.h"
#include "platform/mediapipe/PoseRects.h"
#include "platform/mediapipe/RoiCrop.h"
#include "platform/mediapipe/RuntimeFolder.h"
#include "platform/mediapipe/SsdDetector.h"
#include "platform/mediapipe/TaskLoading.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

namespace kanvel::mediapipe::testing {
namespace {

struct Stages {
  Stages() {
    const auto& runtime = platform::onnxruntime::loadRuntime(runtimeFolder());
    EXPECT_TRUE(runtime.ok) << runtime.problem;
    auto loaded = loadPoseGraphs(poseBundle(), cache, {1});
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().text);
    if (loaded) graphs = loaded.value();
    frame = loadImage(footageFolder() / "pose_test_image.jpg");
  }
  BgraImage image() const { return {frame.bgra.data(), frame.width, frame.height, static_cast<std::size_t>(frame.width) * 4}; }

  GraphCache cache;
  PoseGraphs graphs;
  Frame frame;
};

Stages& stages() {
  static Stages s;
  return s;
}

TEST(PoseWorkedExample, TheDetectorFindsThePersonAndItsAlignmentPoints) {
  auto& s = stages();
  ASSERT_TRUE(s.graphs.poseDetector);
  SsdDetector detector(s.graphs.poseDetector, poseDetectorSpec(), SamplingGrid::pixelCorners);
  const auto found = detector.detect(s.image(), {0, 0, s.frame.width, s.frame.height}, 0.5f, 1);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  const auto& person = (*found)[0];
  EXPECT_NEAR(person.score, 0.9842f, 0.002f);
  EXPECT_NEAR(person.keypoints[0].x, 0.4118f, 0.002f);  // the hips' centre
  EXPECT_NEAR(person.keypoints[0].y, 0.6238f, 0.002f);
  // The body's size point regresses least precisely: the decoders of the JPEG differ a little.
  EXPECT_NEAR(person.keypoints[1].x, 0.3490f, 0.002f);
  EXPECT_NEAR(person.keypoints[1].y, 0.0248f, 0.012f);
}

TEST(PoseWorkedExample, TheLandmarksOfTheExamplesRectAreItsLandmarks) {
  auto& s = stages();
  ASSERT_TRUE(s.graphs.poseLandmarks);
  PoseLandmarkModel model(s.graphs.poseLandmarks, SamplingGrid::pixelCorners);
  const auto found = model.run(s.image(), {0.4118f, 0.6238f, 1.0107f, 1.5160f, -0.156f});
  ASSERT_TRUE(found) << found.error();
  EXPECT_NEAR(found->presence, 1.0f, 1e-3);
  const auto& nose = found->landmarks[0];
  EXPECT_NEAR(nose.position.x, 0.3437f, 0.001f);
  EXPECT_NEAR(nose.position.y, 0.1980f, 0.001f);
  // The example's depth is the legacy graph's; this library gives the Tasks graph's, 2.5 times it.
  EXPECT_NEAR(nose.position.z, -0.2434f / 0.4f, 0.01f);
  EXPECT_NEAR(nose.visibility, 1.0f, 1e-3);
  EXPECT_NEAR(found->landmarks[23].position.x, 0.4470f, 0.001f);  // the left hip
  EXPECT_NEAR(found->landmarks[23].position.y, 0.6138f, 0.001f);
  EXPECT_NEAR(found->auxiliaryCentre.x, 0.4039f, 0.001f);
  EXPECT_NEAR(found->auxiliaryCentre.y, 0.6219f, 0.0015f);
  EXPECT_NEAR(found->auxiliarySizeAndRotation.x, 0.3786f, 0.001f);
  EXPECT_NEAR(found->auxiliarySizeAndRotation.y, 0.0029f, 0.001f);
  EXPECT_NEAR(found->world[0].x, -0.126f, 0.003f);
  EXPECT_NEAR(found->world[0].y, -0.547f, 0.003f);
  EXPECT_NEAR(found->world[0].z, -0.219f, 0.005f);
}

// The bundle's pose landmark graph is the published model without its segmentation head: what the
// landmarker reads is the same to the bit.
TEST(PoseBundle, ItsLandmarkGraphGivesThePublishedModelsOutputs) {
  auto& s = stages();
  ASSERT_TRUE(s.graphs.poseLandmarks);
  std::ifstream in(std::filesystem::path(KANVEL_MEDIAPIPE_MODELS_DIR) / "pose_landmark_full.onnx", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto published = OnnxGraph::open({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()}, poseLandmarksContract(), {1});
  ASSERT_TRUE(published) << published.error();
  auto input = s.graphs.poseLandmarks->makeInput();
  cropToTensor(s.image(), {0.4118f, 0.6238f, 1.0107f, 1.5160f, -0.156f}, {0, 0, s.frame.width, s.frame.height},
               {256, CropBorder::replicate, ValueRange::zeroToOne}, input);
  auto fromBundle = s.graphs.poseLandmarks->makeOutputs();
  auto fromPublished = published.value()->makeOutputs();
  ASSERT_TRUE(s.graphs.poseLandmarks->run(input, fromBundle));
  ASSERT_TRUE(published.value()->run(input, fromPublished));
  EXPECT_EQ(fromBundle, fromPublished);
}

}  // namespace
}  // namespace kanvel::mediapipe::testing
