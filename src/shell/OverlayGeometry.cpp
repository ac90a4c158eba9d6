#include "shell/OverlayGeometry.h"

#include "tracking/records/FacePresence.h"

#include "settings/L10n.h"

#include <algorithm>

namespace kanvel {

Rect2d fittedImageRect(Size2d image, Size2d view) {
  if (image.width <= 0 || image.height <= 0 || view.width <= 0 || view.height <= 0) return {};
  const double scale = std::min(view.width / image.width, view.height / image.height);
  const double width = image.width * scale, height = image.height * scale;
  return {(view.width - width) / 2, (view.height - height) / 2, width, height};
}

std::string faceBoxLabel(const DetectedFaceRect& face) {
  return L10n::format(L10n::t("overlay.face_box.angles"), {double(face.roll), double(face.pitch), double(face.yaw)});
}

std::vector<FaceBox> projectedFaceBoxes(const TrackingSnapshot& snapshot, const Rect2d& fitted) {
  std::vector<FaceBox> boxes;
  if (fitted.empty()) return boxes;
  for (const DetectedFaceRect& face : snapshot.detectedFaces) {
    const double left = snapshot.isPreviewMirrored ? 1.0 - face.x - face.width : face.x;
    Rect2d rect{fitted.x + left * fitted.width, fitted.y + (1.0 - face.y - face.height) * fitted.height,
                  face.width * fitted.width, face.height * fitted.height};
    boxes.push_back({rect, {rect.x + 4, std::max(fitted.y, rect.y - 12)}});
  }
  return boxes;
}

std::vector<Point2d> projectedLandmarks(const TrackingSnapshot& snapshot, const Rect2d& fitted) {
  std::vector<Point2d> points;
  const double w = snapshot.imageSize.width, h = snapshot.imageSize.height;
  if (w <= 0 || h <= 0 || fitted.width <= 0) return points;
  points.reserve(snapshot.landmarks.size());
  for (const Vec2f& p : snapshot.landmarks) {
    const double u = snapshot.isPreviewMirrored ? 1.0 - p.x / w : p.x / w;
    points.push_back({fitted.x + fitted.width * u, fitted.y + fitted.height * p.y / h});
  }
  return points;
}

MeshProjection projectedMesh(const TrackingSnapshot& snapshot, const Rect2d& fitted) {
  MeshProjection mesh;
  const auto& vertices = snapshot.meshVertices;
  if (fitted.empty() || vertices.empty() || snapshot.meshQuads.empty()) return mesh;
  auto [minX, maxX] = std::minmax_element(vertices.begin(), vertices.end(), [](auto& a, auto& b) { return a.x < b.x; });
  auto [minY, maxY] = std::minmax_element(vertices.begin(), vertices.end(), [](auto& a, auto& b) { return a.y < b.y; });
  const double x0 = minX->x, x1 = maxX->x, y0 = minY->y, y1 = maxY->y;
  if (!(x0 < x1) || !(y0 < y1)) return mesh;
  const bool mirrored = snapshot.isPreviewMirrored;
  double bx = 0.15, by = 0.1, bw = 0.7, bh = 0.8;
  if (!snapshot.detectedFaces.empty()) {
    const DetectedFaceRect& face = snapshot.detectedFaces.front();
    bx = mirrored ? 1.0 - face.x - face.width : face.x;
    by = 1.0 - face.y - face.height;
    bw = face.width;
    bh = face.height;
  }
  mesh.points.reserve(vertices.size());
  for (const Vec3f& v : vertices) {
    double nx = (v.x - x0) / (x1 - x0);
    if (mirrored) nx = 1.0 - nx;
    const double ny = 1.0 - (v.y - y0) / (y1 - y0);
    mesh.points.push_back({fitted.x + fitted.width * (bx + bw * nx), fitted.y + fitted.height * (by + bh * ny)});
  }
  const size_t count = snapshot.meshQuads.size();
  const size_t stride = count >= 400 ? count / 400 : 1;
  const size_t n = mesh.points.size();
  for (size_t i = 0; i < count; i += stride) {
    const Vec4u& q = snapshot.meshQuads[i];
    if (q.x < n && q.y < n && q.z < n && q.w < n) mesh.quads.push_back(q);
  }
  return mesh;
}

FaceOverlay faceOverlay(const TrackingSnapshot& latest, bool showLandmarks, bool showDebugDetail) {
  FaceOverlay face;
  switch (facePresence(latest)) {
    case FacePresence::none:
      break;
    case FacePresence::held:
      face.held = true;
      if (showLandmarks) face.landmarks = latest.landmarks;
      break;
    case FacePresence::tracked:
      if (showDebugDetail || showLandmarks) face.rects = latest.detectedFaces;
      if (showLandmarks) face.landmarks = latest.landmarks;
      if (showDebugDetail) face.meshVertices = latest.meshVertices, face.meshQuads = latest.meshQuads;
      break;
  }
  return face;
}

const std::array<std::pair<int, int>, 23>& handConnections() {
  static const std::array<std::pair<int, int>, 23> links{{
      {0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 5}, {5, 6}, {6, 7}, {7, 8}, {0, 9}, {9, 10}, {10, 11}, {11, 12},
      {0, 13}, {13, 14}, {14, 15}, {15, 16}, {0, 17}, {17, 18}, {18, 19}, {19, 20}, {5, 9}, {9, 13}, {13, 17}}};
  return links;
}

const std::array<std::pair<int, int>, 35>& poseConnections() {
  static const std::array<std::pair<int, int>, 35> links{{
      {0, 1}, {1, 2}, {2, 3}, {3, 7}, {0, 4}, {4, 5}, {5, 6}, {6, 8}, {9, 10}, {11, 12}, {11, 13}, {13, 15},
      {12, 14}, {14, 16}, {15, 17}, {15, 19}, {15, 21}, {17, 19}, {16, 18}, {16, 20}, {16, 22}, {18, 20},
      {11, 23}, {12, 24}, {23, 24}, {23, 25}, {24, 26}, {25, 27}, {26, 28}, {27, 29}, {28, 30}, {29, 31},
      {30, 32}, {27, 31}, {28, 32}}};
  return links;
}

Size2d handImageSize(const HandTrackingSnapshot& hands, Size2d faceImageSize) {
  if (hands.imageWidth > 0 && hands.imageHeight > 0) {
    return {static_cast<double>(hands.imageWidth), static_cast<double>(hands.imageHeight)};
  }
  if (faceImageSize.width > 0 && faceImageSize.height > 0) return faceImageSize;
  return {640, 480};
}

std::vector<Point2d> projectedHandPoints(const HandTrackingSnapshot::Hand& hand, const Rect2d& fitted, Size2d image,
                                           bool mirrored) {
  std::vector<Point2d> points;
  auto place = [&](double u, double v) {
    points.push_back({fitted.x + fitted.width * (mirrored ? 1.0 - u : u), fitted.y + fitted.height * v});
  };
  if (hand.imageXYZ.size() > 20 && image.width > 0 && image.height > 0) {
    for (size_t i = 0; i < 21; ++i) place(hand.imageXYZ[i].x / image.width, hand.imageXYZ[i].y / image.height);
  } else {
    for (size_t i = 0; i < std::min<size_t>(21, hand.xyz.size()); ++i) place(hand.xyz[i].x / 224.0, hand.xyz[i].y / 224.0);
  }
  return points;
}

PoseProjection projectedPose(const PoseTrackingSnapshot& pose, const Rect2d& fitted, bool mirrored) {
  PoseProjection projection;
  if (!pose.tracked || pose.normalized.size() < 11 || fitted.empty()) return projection;
  for (size_t i = 0; i < pose.normalized.size(); ++i) {
    const Vec3f& p = pose.normalized[i];
    projection.points.push_back({fitted.x + fitted.width * (mirrored ? 1.0 - p.x : p.x), fitted.y + fitted.height * p.y});
    projection.visible.push_back(i >= pose.visibility.size() || pose.visibility[i] >= 0.25f);
  }
  return projection;
}

}  // namespace kanvel
