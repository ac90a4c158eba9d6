#pragma once

#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "platform/facekit/FaceGeometry.h"

// The head's pose from the face outline, the nose and the eye corners, fitted to a generic adult
// face. The fit starts from the previous frame's pose, so it stays on the same side of the
// ambiguity a flat face leaves; it starts over from a frontal guess when a track begins, when the
// fit keeps missing the points, or when it would turn the face away from the camera.
namespace kanvel::facekit {

struct CameraMatrix {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  bool operator==(const CameraMatrix&) const = default;
};

struct HeadPose {
  // Camera space with x to the image's right, y up and z toward the viewer, metres; the face's own
  // axes are x to the subject's left, y up and z out of the face, so a face looking straight into
  // the camera has the identity rotation. Angles decompose R = Ry(yaw) Rx(pitch) Rz(roll), radians.
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> translation{0, 0, 0};
  double yaw = 0, pitch = 0, roll = 0;
  bool operator==(const HeadPose&) const = default;
};

class HeadPoseSolver {
 public:
  // A fit whose points miss by more than this share of the face's width counts as a miss; this many
  // misses in a row start the fit over.
  static constexpr double kMissShare = 0.08;
  static constexpr int kMissesBeforeReset = 5;

  // None only when no fit faces the camera.
  std::optional<HeadPose> solve(const Shape68& shape, const CameraMatrix& camera);
  // The next solve starts from the frontal guess.
  void reset() { seeded_ = false, misses_ = 0; }

  // A pose from OpenCV's rotation and translation vectors (millimetres, y down, z away).
  static HeadPose poseFromVectors(const cv::Vec3d& rvec, const cv::Vec3d& tvec);
  // Fills yaw, pitch and roll from the rotation.
  static void anglesFromMatrix(HeadPose& pose);
  // Where the generic face's point `index` of the 68-point layout sits, millimetres, face axes.
  static cv::Point3d modelPoint(int index);

 private:
  bool fit(const std::vector<cv::Point2d>& image, const cv::Matx33d& k, cv::Vec3d& rvec, cv::Vec3d& tvec, double& error) const;
  void frontalGuess(const Shape68& shape, const cv::Matx33d& k, cv::Vec3d& rvec, cv::Vec3d& tvec) const;

  bool seeded_ = false;
  int misses_ = 0;
  cv::Vec3d rvec_, tvec_;
};

}  // namespace kanvel::facekit
