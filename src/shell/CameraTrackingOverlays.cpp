#include "shell/CameraTrackingOverlays.h"

#include "shell/KanvelTheme.h"

#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace kanvel {
namespace {

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& c, double opacity) {
  cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * opacity);
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, double r, double g, double b, double opacity) {
  cr->set_source_rgba(r, g, b, opacity);
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const Rect2d& r, double radius) {
  const double rad = std::min({radius, r.width / 2, r.height / 2});
  cr->begin_new_sub_path();
  cr->arc(r.x + r.width - rad, r.y + rad, rad, -M_PI / 2, 0);
  cr->arc(r.x + r.width - rad, r.y + r.height - rad, rad, 0, M_PI / 2);
  cr->arc(r.x + rad, r.y + r.height - rad, rad, M_PI / 2, M_PI);
  cr->arc(r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

void disc(const Cairo::RefPtr<Cairo::Context>& cr, Point2d p, double radius) {
  cr->begin_new_sub_path();
  cr->arc(p.x, p.y, radius, 0, 2 * M_PI);
  cr->fill();
}

void drawFaceBoxes(const Cairo::RefPtr<Cairo::Context>& cr, const TrackingSnapshot& s, const Rect2d& fitted) {
  const auto boxes = projectedFaceBoxes(s, fitted);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const FaceBox& box = boxes[i];
    roundedRect(cr, box.rect, 4);
    setColor(cr, KanvelTheme::success(), 0.9);
    cr->set_line_width(2);
    cr->stroke();
    // Pango, not Cairo's toy text: the toy face has no fallback, so Japanese labels would show as boxes.
    auto layout = Pango::Layout::create(cr);
    Pango::FontDescription font("monospace");
    font.set_absolute_size(9 * PANGO_SCALE);
    layout->set_font_description(font);
    layout->set_text(faceBoxLabel(s.detectedFaces[i]));
    setColor(cr, KanvelTheme::success(), 1.0);
    cr->move_to(box.labelOrigin.x, box.labelOrigin.y);
    layout->show_in_cairo_context(cr);
  }
}

void drawMesh(const Cairo::RefPtr<Cairo::Context>& cr, const TrackingSnapshot& s, const Rect2d& fitted) {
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

// A held face's points in the status's warning colour, fainter: the picture shows no face there now.
void drawLandmarks(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<Point2d>& points, bool held) {
  for (const Point2d& p : points) {
    setColor(cr, 0, 0, 0, held ? 0.3 : 0.55);
    disc(cr, p, 3.5);
    if (held) setColor(cr, KanvelTheme::warning(), 0.6);
    else setColor(cr, 1, 1, 0, 1);
    disc(cr, p, 2);
  }
}

void drawPose(const Cairo::RefPtr<Cairo::Context>& cr, const OverlayFrame& f, double width, double height) {
  const Rect2d fitted = fittedImageRect(f.snapshot.imageSize.width > 0 ? f.snapshot.imageSize
                                                                          : Size2d{double(f.hands.imageWidth), double(f.hands.imageHeight)},
                                          {width, height});
  const Rect2d used = fitted.empty() ? fittedImageRect({640, 480}, {width, height}) : fitted;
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
  const Rect2d fitted = fittedImageRect(image, {width, height});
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

std::optional<Rect2d> CameraTrackingOverlays::figureBounds(const OverlayFrame& f, double width, double height) {
  const Rect2d whole{0, 0, width, height};
  if (f.pose || f.handSkeleton) return whole;
  const Rect2d fitted = fittedImageRect(f.snapshot.imageSize, {width, height});
  if (!f.faceGeometry || fitted.empty()) return std::nullopt;
  const bool faces = !f.snapshot.detectedFaces.empty();
  if (f.showDebugDetail && (faces || !f.snapshot.meshQuads.empty())) return whole;
  if (!f.showLandmarks) return std::nullopt;
  if (f.snapshot.landmarks.empty()) return faces ? std::optional<Rect2d>(whole) : std::nullopt;
  const std::vector<Point2d> points = projectedLandmarks(f.snapshot, fitted);
  if (points.empty()) return std::nullopt;
  double left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (const Point2d& p : points) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  // The outer disc's radius and a pixel of antialiasing, on whole pixels.
  constexpr double kReach = 5;
  left = std::max(0.0, std::floor(left - kReach)), top = std::max(0.0, std::floor(top - kReach));
  right = std::min(width, std::ceil(right + kReach)), bottom = std::min(height, std::ceil(bottom + kReach));
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect2d{left, top, right - left, bottom - top};
}

void CameraTrackingOverlays::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (!frame_) return;
  const double width = get_width(), height = get_height();
  const Rect2d fitted = fittedImageRect(frame_->snapshot.imageSize, {width, height});
  if (frame_->privacyVeil && !fitted.empty()) {
    const GdkRGBA veil{0, 0, 0, 0.09f};
    const graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(fitted.x), static_cast<float>(fitted.y),
                                                    static_cast<float>(fitted.width), static_cast<float>(fitted.height));
    gtk_snapshot_append_color(snapshot->gobj(), &veil, &area);
  }
  const std::optional<Rect2d> figures = figureBounds(*frame_, width, height);
  if (!figures) return;
  const graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(figures->x), static_cast<float>(figures->y),
                                                  static_cast<float>(figures->width), static_cast<float>(figures->height));
  cairo_t* raw = gtk_snapshot_append_cairo(snapshot->gobj(), &area);
  auto cr = Cairo::make_refptr_for_instance<Cairo::Context>(new Cairo::Context(raw, true));
  OverlayFrame rest = *frame_;
  rest.privacyVeil = false;
  paint(cr, rest, width, height);
}

void CameraTrackingOverlays::paint(const Cairo::RefPtr<Cairo::Context>& cr, const OverlayFrame& f, double width, double height) {
  const Rect2d fitted = fittedImageRect(f.snapshot.imageSize, {width, height});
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
      if (!f.snapshot.landmarks.empty()) drawLandmarks(cr, projectedLandmarks(f.snapshot, fitted), f.heldFace);
      else drawFaceBoxes(cr, f.snapshot, fitted);
    }
  }
  if (f.pose) drawPose(cr, f, width, height);
  if (f.handSkeleton) drawHands(cr, f, width, height);
}

}  // namespace kanvel
