#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tracking/records/HandTrackingSnapshot.h"

// Whether a pose the landmarker reports can be a person in the picture it came from. On a hand held
// close to the camera the pose model finds a small person standing on the palm; taken for the
// performer, that person's unseen wrists would account for both sides and stop the search for the
// very hand it stands on.
namespace kanvel::pose_plausibility {

// An adult's shoulders are about twice as wide as the hand is long, so a hand looks as wide as the
// shoulders only when it is about twice as near the camera. A hand held forward towards the lens
// stays above three quarters of that; the person on a palm has shoulders a quarter to a half of it.
inline constexpr float kMinShoulderToHandSpan = 0.75f;

// The distance between the shoulders (points 11 and 12) in pixels; none unless both are finite.
std::optional<float> shoulderWidthPixels(const PoseTrackingSnapshot& pose, int64_t imageWidth, int64_t imageHeight);

// The longer side, in pixels, of the box of a hand's finite points; 0 for a hand without 21 points.
float handSpanPixels(const HandTrackingSnapshot::Hand& hand, int64_t imageWidth, int64_t imageHeight);

// False when the pose's shoulders are narrower than kMinShoulderToHandSpan of the span of one of
// `hands` (hands seen in the same picture, in whole-frame coordinates). A pose without both
// shoulders, or with no hand to measure it by, is taken as it is.
bool fitsHands(const PoseTrackingSnapshot& pose, const std::vector<HandTrackingSnapshot::Hand>& hands,
               int64_t imageWidth, int64_t imageHeight);

// False when the nose (point 0) and both shoulders all lie outside the picture: a performer in view
// shows the camera at least her head or a shoulder, while the pose model, given a close-up of a hand,
// can answer with a figure standing off the frame. A pose without those points is taken as it is.
bool showsItsPerson(const PoseTrackingSnapshot& pose);

}  // namespace kanvel::pose_plausibility
