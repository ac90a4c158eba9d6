#pragma once

#include <span>

#include "platform/mediapipe/Geometry.h"

// Where the hand landmark model looks: first from a palm detection, then, frame after frame, from
// the hand's own landmarks. Both rectangles stand upright along the hand, wrist at the bottom, and
// are square in pixels.
namespace kanvel::mediapipe {

// From a palm detection (normalised to the frame): the box's centre and size turned from the wrist
// (keypoint 0) to the middle finger's base (keypoint 2), moved towards the fingers and enlarged to
// hold the whole hand.
RotatedRect handRectFromPalm(const Detection& palm, ImageSize size);

// From the 21 landmarks of this frame (normalised to the frame) for the next one: the rotated box of
// the palm and finger bases, enlarged.
RotatedRect handRectFromLandmarks(std::span<const Point3> landmarks, ImageSize size);

}  // namespace kanvel::mediapipe
