#pragma once

#include "platform/mediapipe/HandLandmarkModel.h"
#include "platform/mediapipe/PoseLandmarkModel.h"

// A landmark model's answer is a hand or a body only when every number of it is finite and its
// points lie near the frame. A graph that answers not-a-number, infinity or points far off (1e27)
// has found nothing, however sure its presence score: such points would be published as a hand,
// and followed into the next frame as a rectangle of the same numbers.
namespace kanvel::mediapipe {

// How far beyond the frame a point may lie, in frame sides (normalised units): a body's feet lie
// well below a close-up of its head, but never ten frames away.
inline constexpr float kMaxFramesOutside = 10;
// How far from its centre a world point may lie, in metres: a hand spans a few centimetres, a body two metres.
inline constexpr float kMaxWorldMetres = 10;

bool isPlausible(const HandLandmarks& found);
bool isPlausible(const PoseLandmarks& found);

}  // namespace kanvel::mediapipe
