#pragma once

#include <array>

#include "platform/facekit/AdaptiveFeature.h"
#include "platform/facekit/BlendshapeModel.h"
#include "platform/facekit/FaceKitKeys.h"

// The blendshape model's scores made the face kit's: each in the face kit's order and relative to the
// performer. The model reads every face through the shape of its own mesh, so one face's rest is
// another's slight expression (a cartoon's high brows read browInnerUp 0.98 at rest) and its full
// range differs by face and by shape (on the sample clip an open mouth reads jawOpen 0.08 to 0.2, a
// closed eye eyeBlink 0.5). Each score is read in log-odds, where the model's confidence grows
// evenly, against the performer's running median and the extremes they have shown; below a floor,
// a departure from rest reads 0, so that what geometry alone moves (a still face rolled, zoomed or
// turned) shows no expression.
namespace kanvel::facekit {

class ExpressionCalibration {
 public:
  // Scores are read no lower than this: below it the model is sure the shape is absent, and its
  // log-odds wander widely without meaning anything.
  static constexpr double kLowestScore = 1e-4;
  // What the model gives an ordinary open eye.
  static constexpr double kOpenEyeBlink = 0.05;

  ExpressionCalibration();

  // The face kit's 51 blendshapes, each within 0..1; the eye-look shapes 0, for EyeGaze to fill in.
  std::array<float, keys::kBlendshapeCount> apply(const ModelScores& scores);
  // A new performer, or the same one after a long absence: every baseline starts over.
  void restart();

  // The model's output index of each of the face kit's blendshapes.
  static const std::array<int, keys::kBlendshapeCount>& modelIndex();
  // A score in log-odds, no lower than kLowestScore's.
  static double logOdds(double score);

 private:
  std::array<AdaptiveFeature, keys::kBlendshapeCount> features_;
};

}  // namespace kanvel::facekit
