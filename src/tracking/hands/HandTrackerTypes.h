#pragma once

#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/VectorTypes.h"

namespace kanvel {

// A normalised rectangle with the origin at the top-left corner.
struct NormalizedRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NormalizedRect&) const = default;
};

enum class HandSide { none, left, right };

// The last wrist region of one side: its side length and centre; all 0 before the first.
struct RoiState {
  float lastSize = 0;
  float lastOffsetX = 0;
  float lastOffsetY = 0;
  bool operator==(const RoiState&) const = default;
};

// A detected hand scored against the pose's wrists.
struct HandCandidate {
  HandTrackingSnapshot::Hand hand;
  Vec2f wristUV;               // normalised
  float distLeft = 999;        // to the pose's left wrist; 999 when that wrist is unusable
  float distRight = 999;
  bool poseAnchored = false;   // the nearer pose wrist is at most 0.22 away
  bool operator==(const HandCandidate&) const = default;
};

}  // namespace kanvel
