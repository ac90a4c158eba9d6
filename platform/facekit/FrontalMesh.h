#pragma once

#include "platform/facekit/AdaptiveFeature.h"
#include "platform/facekit/FaceMeshModel.h"
#include "platform/facekit/HeadPoseSolver.h"

// The mesh as the blendshape model is shown it: levelled along the eye line, and widened back by what
// narrowed it on screen without a head turn to explain it. The model reads expressions from the
// points' 2-D layout, so a face rolled in the picture, or one narrowed sideways (a picture squeezed,
// a lens's edge), would read as one that drops its jaw; a real turn keeps the narrowing the model
// was trained on.
namespace kanvel::facekit {

class FrontalMesh {
 public:
  // The widening is held within these.
  static constexpr double kLeastWidening = 0.6, kMostWidening = 1.6;

  // `pose` is the head pose fitted to `points`.
  Mesh level(const Mesh& points, const HeadPose& pose);
  void restart() { restProportion_.restart(), widening_ = 1; }
  // How much the last mesh was widened: the next frame's crop is cut that much narrower along the
  // eye line, so that the mesh model too sees the face in its own proportions.
  double widening() const { return widening_; }

  // The face's width against its height, along and across the eye line, with the narrowing a turn
  // or a nod brings undone: the outer eye corners' distance against the height from the eye line to
  // the nose's base.
  static double proportion(const Mesh& points, const HeadPose& pose);

 private:
  AdaptiveFeature restProportion_;
  double widening_ = 1;
};

}  // namespace kanvel::facekit
