#include "shell/OverlayGeometry.h"

#include <gtest/gtest.h>

using namespace kanvel;

namespace {

TrackingSnapshot frame(bool mirrored = false) {
  TrackingSnapshot s;
  s.imageSize = {1280, 720};
  s.isPreviewMirrored = mirrored;
  return s;
}

}  // namespace

TEST(OverlayGeometry, FitsTheImageCentred) {
  EXPECT_EQ(fittedImageRect({1280, 720}, {640, 640}), (Rect2d{0, 140, 640, 360}));
  EXPECT_EQ(fittedImageRect({640, 480}, {1000, 480}), (Rect2d{180, 0, 640, 480}));
  EXPECT_TRUE(fittedImageRect({0, 0}, {640, 640}).empty());
  EXPECT_TRUE(fittedImageRect({1280, 720}, {0, 640}).empty());
}

TEST(OverlayGeometry, FaceRectangleAndLabel) {
  const Rect2d fitted = fittedImageRect({1280, 720}, {640, 640});
  TrackingSnapshot s = frame();
  s.detectedFaces = {{0.25f, 0.25f, 0.5f, 0.5f}, {0.1f, 0.5f, 0.2f, 0.5f}};
  const auto boxes = projectedFaceBoxes(s, fitted);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (FaceBox{{160, 230, 320, 180}, {164, 218}}));
  // Touching the top of the image: the label stays on the image.
  EXPECT_NEAR(boxes[1].rect.y, 140, 1e-4);
  EXPECT_NEAR(boxes[1].labelOrigin.y, 140, 1e-4);

  s = frame(true);
  s.detectedFaces = {{0.1f, 0.2f, 0.2f, 0.3f}};
  EXPECT_NEAR(projectedFaceBoxes(s, fitted)[0].rect.x, 0.7 * 640, 1e-3);
  EXPECT_TRUE(projectedFaceBoxes(s, Rect2d{}).empty());
}

TEST(OverlayGeometry, LandmarksFromPixelsMirroredWithTheImage) {
  const Rect2d fitted = fittedImageRect({1280, 720}, {640, 640});
  TrackingSnapshot s = frame();
  s.landmarks = {{320, 180}};
  EXPECT_EQ(projectedLandmarks(s, fitted), (std::vector<Point2d>{{160, 230}}));
  s.isPreviewMirrored = true;
  EXPECT_EQ(projectedLandmarks(s, fitted), (std::vector<Point2d>{{480, 230}}));
  s.imageSize = {};
  EXPECT_TRUE(projectedLandmarks(s, fitted).empty());
}

TEST(OverlayGeometry, MeshFillsTheFaceBoxAndIsThinned) {
  const Rect2d fitted{0, 0, 100, 100};
  TrackingSnapshot s = frame();
  s.meshVertices = {{-1, -1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}};
  s.meshQuads = {{0, 1, 2, 3}};
  MeshProjection mesh = projectedMesh(s, fitted);
  // No detected face: the fixed box 0.15/0.1/0.7/0.8; model y points up.
  ASSERT_EQ(mesh.points.size(), 4u);
  EXPECT_NEAR(mesh.points[0].x, 15, 1e-9);
  EXPECT_NEAR(mesh.points[0].y, 90, 1e-9);
  EXPECT_NEAR(mesh.points[1].x, 85, 1e-9);
  EXPECT_NEAR(mesh.points[1].y, 10, 1e-9);

  struct Case {
    size_t quads;
    size_t drawn;
  };
  for (Case c : {Case{1220, 407}, Case{399, 399}, Case{400, 400}, Case{800, 400}}) {
    s.meshQuads.assign(c.quads, Vec4u{0, 1, 2, 3});
    EXPECT_EQ(projectedMesh(s, fitted).quads.size(), c.drawn) << c.quads;
  }
  s.meshQuads = {{0, 1, 2, 4}, {0, 1, 2, 3}};
  EXPECT_EQ(projectedMesh(s, fitted).quads, (std::vector<Vec4u>{{0, 1, 2, 3}}));

  s.meshVertices = {{1, -1, 0}, {1, 1, 0}};
  EXPECT_TRUE(projectedMesh(s, fitted).points.empty()) << "all x equal";
}

TEST(OverlayGeometry, HandPointsFromPixelsOrCrop) {
  const Rect2d fitted{0, 0, 448, 448};
  HandTrackingSnapshot::Hand hand;
  hand.imageXYZ.assign(21, Vec3f{320, 240, 0});
  hand.xyz.assign(21, Vec3f{56, 112, 0});
  EXPECT_EQ(projectedHandPoints(hand, fitted, {640, 480}, false).front(), (Point2d{224, 224}));
  EXPECT_EQ(projectedHandPoints(hand, fitted, {640, 480}, true).size(), 21u);
  hand.imageXYZ.clear();
  EXPECT_EQ(projectedHandPoints(hand, fitted, {640, 480}, false).front(), (Point2d{112, 224}));
  EXPECT_EQ(projectedHandPoints(hand, fitted, {640, 480}, true).front(), (Point2d{336, 224}));
  hand.imageXYZ.assign(20, Vec3f{});
  hand.xyz.assign(20, Vec3f{});
  EXPECT_LT(projectedHandPoints(hand, fitted, {640, 480}, false).size(), 21u) << "not drawn";

  HandTrackingSnapshot hands;
  EXPECT_EQ(handImageSize(hands, {}), (Size2d{640, 480}));
  EXPECT_EQ(handImageSize(hands, {1280, 720}), (Size2d{1280, 720}));
  hands.imageWidth = 320;
  hands.imageHeight = 240;
  EXPECT_EQ(handImageSize(hands, {1280, 720}), (Size2d{320, 240}));
}

TEST(OverlayGeometry, PoseVisibilityAndLinks) {
  EXPECT_EQ(handConnections()[20], (std::pair<int, int>{5, 9}));
  EXPECT_EQ(poseConnections().back(), (std::pair<int, int>{28, 32}));
  PoseTrackingSnapshot pose;
  pose.normalized.assign(33, Vec3f{0.25f, 0.5f, 0});
  pose.visibility.assign(12, 1.0f);
  pose.visibility[11] = 0.2f;
  const Rect2d fitted{0, 0, 100, 100};
  EXPECT_TRUE(projectedPose(pose, fitted, false).points.empty()) << "untracked";
  pose.tracked = true;
  PoseProjection p = projectedPose(pose, fitted, true);
  ASSERT_EQ(p.points.size(), 33u);
  EXPECT_NEAR(p.points[0].x, 75, 1e-6);
  EXPECT_FALSE(p.visible[11]);
  EXPECT_TRUE(p.visible[10]);
  EXPECT_TRUE(p.visible[20]) << "beyond the visibility list";
  pose.normalized.resize(10);
  EXPECT_TRUE(projectedPose(pose, fitted, false).points.empty());
}

// The face drawn is the one the snapshot shows: a face the frame found with its rectangle, points
// and mesh as asked for; the last face kept where the frame found none (a miss bridged, a hold) with
// its points alone, drawn as held; after the face is let go, nothing, though the snapshot still
// carries the last face's points.
TEST(OverlayGeometry, OnlyAFaceShownIsDrawnAndAKeptOneAsHeld) {
  TrackingSnapshot last = frame();
  last.landmarks = {{100, 200}, {300, 400}};
  last.meshVertices = {{0, 0, 0}, {1, 1, 0}};
  last.meshQuads = {{0, 1, 0, 1}};
  struct Case {
    const char* name;
    int64_t faces;
    bool holding, rect, landmarks, debug;
    bool drawsRects, drawsPoints, drawsMesh, held;
  };
  const Case cases[] = {
      {"tracked, points shown", 1, false, true, true, false, true, true, false, false},
      {"tracked, debug detail", 1, false, true, false, true, true, false, true, false},
      {"a miss bridged", 1, false, false, true, true, false, true, false, true},
      {"held", 0, true, false, true, true, false, true, false, true},
      {"held, points not shown", 0, true, false, false, true, false, false, false, true},
      {"let go", 0, false, false, true, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    TrackingSnapshot s = last;
    s.trackedFaceCount = c.faces;
    s.isHoldingLastFrame = c.holding;
    if (c.rect) s.detectedFaces = {{0.25f, 0.25f, 0.5f, 0.5f}};
    const FaceOverlay face = faceOverlay(s, c.landmarks, c.debug);
    EXPECT_EQ(!face.rects.empty(), c.drawsRects) << c.name;
    EXPECT_EQ(!face.landmarks.empty(), c.drawsPoints) << c.name;
    EXPECT_EQ(!face.meshVertices.empty() && !face.meshQuads.empty(), c.drawsMesh) << c.name;
    EXPECT_EQ(face.held, c.held) << c.name;
  }
}
