#include "platform/facekit/HeadPoseSolver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/calib3d.hpp>

namespace kanvel::facekit {

namespace {

struct ModelPoint {
  int index;
  double x, y, z;
};

// A generic adult face, millimetres, x to the subject's left, y up, z out of the face, origin at the
// nose tip. The outline and the nose hold pitch (a face of only eye corners and nose is nearly flat
// and lets pitch swing); the eye corners hold roll and yaw. Points that expressions move a lot (lips,
// brows, lids) are left out.
constexpr ModelPoint kModel[] = {
    {0, -72, 30, -95},  {1, -71, 12, -92},  {8, 0, -72, -28},   {15, 71, 12, -92},  {16, 72, 30, -95},
    {27, 0, 38, -20},   {28, 0, 26, -13},   {29, 0, 13, -6},    {30, 0, 0, 0},      {31, -13, -9, -15},
    {32, -7, -11, -11}, {33, 0, -12, -9},   {34, 7, -11, -11},  {35, 13, -9, -15},  {36, -45, 36, -34},
    {39, -17, 35, -28}, {42, 17, 35, -28},  {45, 45, 36, -34}};

}  // namespace

void HeadPoseSolver::anglesFromMatrix(HeadPose& pose) {
  const auto& m = pose.rotation;
  if (std::abs(m[5]) < 0.999) {
    pose.yaw = std::atan2(m[2], m[8]);
    pose.roll = std::atan2(m[3], m[4]);
  } else {
    pose.yaw = std::atan2(-m[6], m[0]);
    pose.roll = 0;
  }
  pose.pitch = std::asin(std::clamp(-m[5], -1.0, 1.0));
}

namespace {

// A performer faces the camera: the face's forward axis points toward it and the head is not
// rolled past its side.
bool facesCamera(const HeadPose& pose) {
  constexpr double kHalfTurn = std::numbers::pi / 2;
  return pose.rotation[8] > 0 && std::abs(pose.yaw) < kHalfTurn && std::abs(pose.roll) < kHalfTurn && std::abs(pose.pitch) < kHalfTurn &&
         pose.translation[2] < 0;
}

}  // namespace

cv::Point3d HeadPoseSolver::modelPoint(int index) {
  for (const auto& p : kModel) {
    if (p.index == index) return {p.x, p.y, p.z};
  }
  return {0, 0, 0};
}

HeadPose HeadPoseSolver::poseFromVectors(const cv::Vec3d& rvec, const cv::Vec3d& tvec) {
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  HeadPose pose;
  // OpenCV's camera looks down +z with y down; ours has y up and z toward the viewer.
  for (int i = 0; i < 3; ++i) {
    const double sign = i == 0 ? 1 : -1;
    for (int j = 0; j < 3; ++j) pose.rotation[i * 3 + j] = sign * r(i, j);
    pose.translation[i] = sign * tvec[i] / 1000.0;
  }
  anglesFromMatrix(pose);
  return pose;
}

void HeadPoseSolver::frontalGuess(const Shape68& shape, const cv::Matx33d& k, cv::Vec3d& rvec, cv::Vec3d& tvec) const {
  // Facing the camera: the face's y and z axes are OpenCV's y and z reversed, a half turn about x.
  rvec = {std::numbers::pi, 0, 0};
  const double modelWidth = modelPoint(16).x - modelPoint(0).x;
  const double pixelWidth = std::max(distance(shape[0], shape[16]), 1.0);
  const double z = k(0, 0) * modelWidth / pixelWidth;
  tvec = {(shape[30].x - k(0, 2)) * z / k(0, 0), (shape[30].y - k(1, 2)) * z / k(1, 1), z};
}

bool HeadPoseSolver::fit(const std::vector<cv::Point2d>& image, const cv::Matx33d& k, cv::Vec3d& rvec, cv::Vec3d& tvec,
                         double& error) const {
  std::vector<cv::Point3d> model;
  for (const auto& p : kModel) model.emplace_back(p.x, p.y, p.z);
  if (!cv::solvePnP(model, image, k, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE)) return false;
  std::vector<cv::Point2d> projected;
  cv::projectPoints(model, rvec, tvec, k, cv::noArray(), projected);
  double sum = 0;
  for (std::size_t i = 0; i < image.size(); ++i) sum += cv::norm(projected[i] - image[i]);
  error = sum / double(image.size());
  return std::isfinite(error) && std::isfinite(rvec[0] + rvec[1] + rvec[2] + tvec[0] + tvec[1] + tvec[2]);
}

std::optional<HeadPose> HeadPoseSolver::solve(const Shape68& shape, const CameraMatrix& camera) {
  const cv::Matx33d k(camera.fx, 0, camera.cx, 0, camera.fy, camera.cy, 0, 0, 1);
  std::vector<cv::Point2d> image;
  for (const auto& p : kModel) image.emplace_back(shape[p.index].x, shape[p.index].y);
  const double missLimit = kMissShare * std::max(distance(shape[0], shape[16]), 1.0);

  auto attempt = [&](bool fromFrontal, cv::Vec3d& rvec, cv::Vec3d& tvec, double& error) {
    if (fromFrontal) {
      frontalGuess(shape, k, rvec, tvec);
    } else {
      rvec = rvec_, tvec = tvec_;
    }
    return fit(image, k, rvec, tvec, error) && facesCamera(poseFromVectors(rvec, tvec));
  };
  cv::Vec3d rvec, tvec;
  double error = 0;
  bool ok = seeded_ && attempt(false, rvec, tvec, error);
  if (ok && error > missLimit && ++misses_ > kMissesBeforeReset) ok = false;
  if (ok && error <= missLimit) misses_ = 0;
  if (!ok) {
    if (!attempt(true, rvec, tvec, error)) {
      reset();
      return std::nullopt;
    }
    // From the frontal guess the solver stops short of a turned face's pose (on a face 70 pixels
    // wide by a dozen degrees of yaw); fitting again from where it stopped settles where a track
    // seeded with the previous frame's pose would.
    cv::Vec3d again = rvec, moved = tvec;
    double againError = 0;
    if (fit(image, k, again, moved, againError) && againError <= error && facesCamera(poseFromVectors(again, moved)))
      rvec = again, tvec = moved;
    misses_ = 0;
  }
  seeded_ = true;
  rvec_ = rvec, tvec_ = tvec;
  return poseFromVectors(rvec, tvec);
}

}  // namespace kanvel::facekit
