#pragma once

#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

// What a snapshot shows of the face: the face its frame found, the last face shown in its place (the
// frame found none: a miss bridged for a frame or two, or the face-loss hold), or none. A face the
// frame found always comes with its rectangle, so a face counted without one is the last face kept.
// The status and the overlays tell a kept face as held, never as tracked: after a scene cut the
// last face stays where the picture now shows no one.
enum class FacePresence { none, tracked, held };

FacePresence facePresence(const TrackingSnapshot& snapshot);

}  // namespace kanvel
