#pragma once

#include "platform/facekit/FaceGeometry.h"
#include "platform/facekit/HeadPoseSolver.h"

// A face's points in the face's own frame: each image point carried back through the fitted head
// pose onto the generic face, at the depth the generic face gives that point. What is left is how
// this face differs from the generic one at rest, and what it does: the in-plane roll, the distance
// and the turn of the head are undone, and so is most of the parallax a turn brings (the nose tip
// stands 3 cm in front of the eyes and slides across the mouth as the head turns).
namespace kanvel::facekit {

class FaceFrame {
 public:
  // `camera` must be usable (fx and fy above 0).
  FaceFrame(const Shape68& shape, const HeadPose& pose, const CameraMatrix& camera);

  // Face millimetres with x to the subject's left and y down (the image's way for a face toward
  // the camera), origin at the generic nose tip.
  const Shape68& points() const { return points_; }
  // Any image point at a given depth of the generic face (millimetres, negative behind the nose
  // tip); a ray that meets the depth's plane only edge-on keeps the last good answer.
  Point2 carry(Point2 image, double depth) const;

  // The generic face's depth at point `index` of the 68-point layout.
  static double depthOf(int index);

 private:
  double a_[3], b_[3], c_[3], t_[3];  // the face's x, y, z axes per millimetre, and its origin, in camera space
  CameraMatrix camera_;
  Shape68 points_;
};

}  // namespace kanvel::facekit
