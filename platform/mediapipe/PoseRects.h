#pragma once

#include "platform/mediapipe/Geometry.h"

// Where the pose landmark model looks. The detector and the landmark model both give two alignment
// points: the body's centre and a point whose distance from it is half the body's size and whose
// direction is the body's up. The rectangle is centred on the first, turned so that the second lies
// straight above it, and wide enough for the whole body.
namespace kanvel::mediapipe {

RotatedRect poseRectFromAlignment(Point2 centre, Point2 sizeAndRotation, ImageSize size);

// The detector's keypoints: 0 the hips' centre, 1 the full-body size and rotation point.
RotatedRect poseRectFromDetection(const Detection& detection, ImageSize size);

}  // namespace kanvel::mediapipe
