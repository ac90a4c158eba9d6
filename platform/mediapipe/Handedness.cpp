/*
 * Scores the likelier label: 0.2 gives "Right" at 0.8; 0.5 also gives "Right".
 */
#include "platform/mediapipe/Handedness.h"

namespace kanvel::mediapipe {

Handedness handednessFromLeftProbability(float p) {
  if (p > 0.5f) return {0, "Left", p};
  return {1, "Right", 1.0f - p};
}

}  // namespace kanvel::mediapipe
