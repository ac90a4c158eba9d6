#pragma once

#include "platform/mediapipe/Geometry.h"

// A landmark model sees its rectangle upright and square; its points are carried back into the frame
// through that rectangle's rotation and size.
namespace kanvel::mediapipe {

// A point normalised to the crop (x, y in 0..1, z in the crop's width units) to the frame.
Point3 projectToFrame(Point3 inCrop, const RotatedRect& rect);

// A world point (metres) turned by the rectangle's rotation about the z axis.
Point3 rotateWorld(Point3 world, const RotatedRect& rect);

}  // namespace kanvel::mediapipe
