#pragma once

// The hand landmark model gives the probability that it sees a hand labelled "Left". The labels
// assume a mirrored, selfie-style picture: on a camera frame that is not mirrored, "Left" is the
// person's right hand.
namespace kanvel::mediapipe {

struct Handedness {
  int index = 0;              // 0 "Left", 1 "Right"
  const char* name = "Left";  // static text
  float score = 0;            // the confidence of that label
  bool operator==(const Handedness&) const = default;
};

Handedness handednessFromLeftProbability(float leftProbability);

}  // namespace kanvel::mediapipe
