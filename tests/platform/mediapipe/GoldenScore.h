#pragma once

#include <string>
#include <vector>

#include "GoldenReference.h"
#include "RealLibrary.h"

// How closely the library's hands and poses match MediaPipe's own on the same pixels.
namespace kanvel::mediapipe::testing {

struct HandScore {
  int reference = 0;        // MediaPipe's hands (each hand once)
  int found = 0;            // of them, matched by one of ours
  int extra = 0;            // ours that match none of MediaPipe's
  int sameHandedness = 0;   // matched pairs with the same label
  std::vector<double> errors;  // per landmark of matched pairs, pixels

  void add(const GoldenFrame& golden, const std::vector<FoundHand>& ours);
  std::string summary() const;
};

struct PoseScore {
  int reference = 0;
  int found = 0;
  // Per landmark that MediaPipe places in the frame with a visibility of at least 0.5, pixels. The pose
  // model also guesses landmarks far outside the frame (a head above a torso-only picture); those
  // are no one's visible landmarks.
  std::vector<double> errors;

  void add(const GoldenFrame& golden, const std::vector<FoundPose>& ours);
  std::string summary() const;
};

double percentile(std::vector<double> values, double fraction);

}  // namespace kanvel::mediapipe::testing
