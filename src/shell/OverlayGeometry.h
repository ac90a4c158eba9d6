#pragma once

#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/PlaneGeometry.h"
#include "tracking/records/TrackingSnapshot.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kanvel {

// The camera image fitted into the view (aspect fit, centred, top-left origin); empty when either
// size has a side that is not above 0.
Rect2d fittedImageRect(Size2d image, Size2d view);

struct FaceBox {
  Rect2d rect;
  Point2d labelOrigin;  // top-left corner of the angles' text (faceBoxLabel)
  bool operator==(const FaceBox&) const = default;
};

// The text above a face rectangle: its roll, pitch and yaw, labelled in the interface's language
// ("rpy 0.10/-0.20/0.30" in English), the numbers never following the locale.
std::string faceBoxLabel(const DetectedFaceRect& face);

// The detected face rectangles in view coordinates (their stored origin is the image's bottom left).
std::vector<FaceBox> projectedFaceBoxes(const TrackingSnapshot& snapshot, const Rect2d& fitted);

std::vector<Point2d> projectedLandmarks(const TrackingSnapshot& snapshot, const Rect2d& fitted);

struct MeshProjection {
  std::vector<Point2d> points;
  std::vector<Vec4u> quads;  // the thinned quads whose four indices all name a projected point
};

// The tracker's model-space mesh stretched over the first face box (or a fixed box without one).
MeshProjection projectedMesh(const TrackingSnapshot& snapshot, const Rect2d& fitted);

// What the overlays draw of the face of `latest`: with the landmarks shown, its points (or, lacking
// them, its rectangles); with the debug detail, its rectangles and mesh. Only a face the frame found
// brings rectangles and mesh; the last face kept in its place (tracking/records/FacePresence.h)
// brings its points alone, drawn as held, and no face nothing: the tracker keeps the last face's
// points after a face is gone, and drawn they would stand on whatever the picture shows there now.
struct FaceOverlay {
  std::vector<DetectedFaceRect> rects;
  std::vector<Vec2f> landmarks;
  std::vector<Vec3f> meshVertices;
  std::vector<Vec4u> meshQuads;
  bool held = false;
  bool operator==(const FaceOverlay&) const = default;
};
FaceOverlay faceOverlay(const TrackingSnapshot& latest, bool showLandmarks, bool showDebugDetail);

// The hand skeleton's links and the body pose's links, in drawing order.
const std::array<std::pair<int, int>, 23>& handConnections();
const std::array<std::pair<int, int>, 35>& poseConnections();

// The image size a hand overlay fits: the hand snapshot's, else the face snapshot's, else 640 × 480.
Size2d handImageSize(const HandTrackingSnapshot& hands, Size2d faceImageSize);

// 21 view points of one hand, or fewer when it has too few points to be drawn.
std::vector<Point2d> projectedHandPoints(const HandTrackingSnapshot::Hand& hand, const Rect2d& fitted, Size2d image,
                                           bool mirrored);

struct PoseProjection {
  std::vector<Point2d> points;
  std::vector<bool> visible;
};

// Nothing unless the pose is tracked with at least 11 points.
PoseProjection projectedPose(const PoseTrackingSnapshot& pose, const Rect2d& fitted, bool mirrored);

}  // namespace kanvel
