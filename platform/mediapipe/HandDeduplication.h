#pragma once

#include <array>
#include <span>
#include <vector>

#include "platform/mediapipe/Geometry.h"

// A tracked hand and a fresh palm detection can land on the same hand (the palm's rectangle overlaps
// the tracked one too little to be associated with it). Such a pair gives two nearly equal sets of
// landmarks, and only the first is kept.
namespace kanvel::mediapipe {

using HandPoints = std::array<Point3, 21>;  // normalised to the frame

// Whether `b` is the same hand as `a`: at least 10 of their landmarks lie closer than a fifth of the
// larger palm's size, and their landmark boxes overlap by more than 0.2 (IoU).
bool isSameHand(const HandPoints& a, const HandPoints& b, ImageSize size);

// In order, whether each hand is kept: a hand that is the same as an earlier kept one is not.
std::vector<bool> keptAfterDeduplication(std::span<const HandPoints> hands, ImageSize size);

}  // namespace kanvel::mediapipe
