#include "shell/CameraTrackingOverlays.h"

#include "settings/L10n.h"
#include "shell/KanvelTheme.h"

#include <cmath>

namespace kanvel {
namespace {

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& c, double opacity) {
  cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * opacity);
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, double r, double g, double b, double opacity) {
  cr->set_source_rgba(r, g, b, opacity);
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const ViewRect& r, double radius) {
  const double rad = std::min({radius, r.width / 2, r.height / 2});
  cr->begin_new_sub_path();
  cr->arc(r.x + r.width - rad, r.y + rad, rad, -M_PI / 2, 0);
  cr->arc(r.x + r.width - rad, r.y + r.height - rad, rad, 0, M_PI / 2);
  cr->arc(r.x + rad, r.y + r.height - rad, rad, M_PI / 2, M_PI);
  cr->arc(r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

void disc(const Cairo::RefPtr<Cairo::Context>& cr, ViewPoint p, double radius) {
  cr->begin_new_sub_path();
  cr->arc(p.x, p.y, radius, 0, 2 * M_PI);
  cr->fill();
}

void drawFaceBoxes(const Cairo::RefPtr<Cairo::Context>& cr, const TrackingSnapshot& s, const ViewRect& fitted) {
  const auto boxes = projectedFaceBoxes(s, fitted);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const FaceBox& box = boxes[i];
    roundedRect(cr, box.rect, 4);
    setColor(cr, KanvelTheme::success(), 0.9);
    cr->set_line_width(2);
    cr->stroke();
    const DetectedFaceRect& face = s.detectedFaces[i];
    const std::string label = L10n::format("rpy %.2f/%.2f/%.2f", {double(face.roll), double(face.pitch), double(face.yaw)});
    cr->select_font_face("monospace", Cairo::ToyFontFace::Slant::NORMAL, Cairo::ToyFontFace::Weight::NORMAL);
    cr->set_font_size(9);
    Cairo::FontExtents extents;
    cr->get_font_extents(extents);
    setColor(cr, KanvelTheme::success(), 1.0);
    cr->move_to(box.labelOrigin.x, box.labelOrigin.y + extents.ascent);
    cr->show_text(label);
  }
}

void drawMesh(const Cairo::RefPtr<Cairo::Context>& cr, const TrackingSnapshot& s, const ViewRect& fitted) {
  const MeshProjection mesh = projectedMesh(s, fitted);
  if (mesh.quads.empty()) return;
  for (const Vec4u& q : mesh.quads) {
    cr->move_to(mesh.points[q.x].x, mesh.points[q.x].y);
    cr->line_to(mesh.points[q.y].x, mesh.points[q.y].y);
    cr->line_to(mesh.points[q.z].x, mesh.points[q.z].y);
    cr->line_to(mesh.points[q.w].x, mesh.points[q.w].y);
    cr->close_path();
  }
  setColor(cr, 0, 1, 1, 0.55);
  cr->set_line_width(0.7);
  cr->stroke();
}

void drawLandmarks(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<ViewPoint>& points) {
  for (const ViewPoint& p : points) {
    setColor(cr, 0, 0, 0, 0.55);
    disc(cr, p, 3.5);
    setColor(cr, 1, 1, 0, 1);
    disc(cr, p, 2);
  }
}

void drawPose(const Cairo::RefPtr<Cairo::Context>& cr, const OverlayFrame& f, double width, double height) {
  const ViewRect fitted = fittedImageRect(f.snapshot.imageSize.width > 0 ? f.snapshot.imageSize
                                                                          : Size2d{double(f.hands.imageWidth), double(f.hands.imageHeight)},
                                          {width, height});
  const ViewRect used = fitted.empty() ? fittedImageRect({640, 480}, {width, height}) : fitted;
  const PoseProjection pose = projectedPose(f.hands.pose, used, f.mirrored);
  if (pose.points.empty()) return;
  const size_t n = pose.points.size();
  for (const auto& [a, b] : poseConnections()) {
    if (size_t(a) < n && size_t(b) < n && pose.visible[a] && pose.visible[b]) {
      cr->move_to(pose.points[a].x, pose.points[a].y);
      cr->line_to(pose.points[b].x, pose.points[b].y);
    }
  }
  setColor(cr, 0, 0.8, 0.3, 0.75);
  cr->set_line_width(1.4);
  cr->stroke();
  for (size_t i = 0; i < n; ++i) {
    if (!pose.visible[i]) continue;
    const bool key = i >= 11 && i <= 16;
    const double r = key ? 3.8 : 2;
    setColor(cr, 0, 0, 0, 0.4);
    disc(cr, pose.points[i], r + 1);
    if (key) setColor(cr, 1, 1, 0, 0.9);
    else setColor(cr, 0, 0.8, 0.3, 0.9);
    disc(cr, pose.points[i], r);
  }
}

void drawHands(const Cairo::RefPtr<Cairo::Context>& cr, const OverlayFrame& f, double width, double height) {
  const Size2d image = handImageSize(f.hands, f.snapshot.imageSize);
  const ViewRect fitted = fittedImageRect(image, {width, height});
  if (fitted.empty()) return;
  for (const auto& hand : f.hands.hands) {
    if (hand.xyz.size() <= 20 && hand.imageXYZ.size() <= 20) continue;
    const auto points = projectedHandPoints(hand, fitted, image, f.mirrored);
    if (points.size() < 21) continue;
    const double r0 = hand.isRightHand ? 0 : 1, g0 = hand.isRightHand ? 1 : 0.6, b0 = hand.isRightHand ? 1 : 0;
    for (const auto& [a, b] : handConnections()) {
      cr->move_to(points[a].x, points[a].y);
      cr->line_to(points[b].x, points[b].y);
    }
    setColor(cr, r0, g0, b0, 0.85);
    cr->set_line_width(1.6);
    cr->stroke();
    for (size_t i = 0; i < points.size(); ++i) {
      const double r = (i % 4 == 0) ? 3.5 : 2.2;  // the wrist and the five finger tips
      setColor(cr, 0, 0, 0, 0.45);
      disc(cr, points[i], r + 1);
      setColor(cr, r0, g0, b0, 1);
      disc(cr, points[i], r);
    }
  }
}

}  // namespace

CameraTrackingOverlays::CameraTrackingOverlays(Source source, time::Clock* clock) : source_(std::move(source)) {
  set_can_target(false);
  set_can_focus(false);
  set_hexpand(true);
  set_vexpand(true);
  set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    if (frame_) paint(cr, *frame_, width, height);
  });
  refresh();
  if (clock) ticker_ = std::make_unique<TimelineTicker>(*clock, kPeriodSeconds, [this] { refresh(); });
}

CameraTrackingOverlays::~CameraTrackingOverlays() { ticker_.reset(); }

bool CameraTrackingOverlays::refresh() {
  OverlayFrame frame = source_ ? source_() : OverlayFrame{};
  if (frame_ == frame) return false;
  frame_ = std::move(frame);
  queue_draw();
  return true;
}

void CameraTrackingOverlays::paint(const Cairo::RefPtr<Cairo::Context>& cr, const OverlayFrame& f, double width, double height) {
  const ViewRect fitted = fittedImageRect(f.snapshot.imageSize, {width, height});
  if (f.privacyVeil && !fitted.empty()) {
    cr->rectangle(fitted.x, fitted.y, fitted.width, fitted.height);
    setColor(cr, 0, 0, 0, 0.09);
    cr->fill();
  }
  if (f.faceGeometry && !fitted.empty()) {
    if (f.showDebugDetail) {
      drawFaceBoxes(cr, f.snapshot, fitted);
      drawMesh(cr, f.snapshot, fitted);
    }
    if (f.showLandmarks) {
      if (!f.snapshot.landmarks.empty()) drawLandmarks(cr, projectedLandmarks(f.snapshot, fitted));
      else drawFaceBoxes(cr, f.snapshot, fitted);
    }
  }
  if (f.pose) drawPose(cr, f, width, height);
  if (f.handSkeleton) drawHands(cr, f, width, height);
}

}  // namespace kanvel
