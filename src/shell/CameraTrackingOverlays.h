#pragma once

#include "platform/time/Clock.h"
#include "shell/OverlayGeometry.h"
#include "shell/TimelineTicker.h"

#include <functional>
#include <gtkmm.h>
#include <memory>
#include <optional>

namespace kanvel {

// What one redraw of the tracking overlays draws, and which of them.
struct OverlayFrame {
  TrackingSnapshot snapshot;
  HandTrackingSnapshot hands;
  bool mirrored = false;  // the camera preview's mirroring, for hands and pose
  bool privacyVeil = false;
  bool faceGeometry = false;
  bool showLandmarks = false;
  bool showDebugDetail = false;
  bool pose = false;
  bool handSkeleton = false;
  bool heldFace = false;  // the face's points are the last face's, kept where no face is found
  bool operator==(const OverlayFrame&) const = default;
};

// The transparent layer over the camera picture: the privacy veil, the face rectangles, mesh and
// landmarks, the body pose and the hands, drawn with Cairo. It samples its source every 1/15 s on
// the common timeline and redraws only when the sampled frame differs from the drawn one. It never
// takes input.
class CameraTrackingOverlays : public Gtk::DrawingArea {
 public:
  using Source = std::function<OverlayFrame()>;

  // Without a clock the layer samples only when refresh() is called.
  CameraTrackingOverlays(Source source, time::Clock* clock);
  ~CameraTrackingOverlays() override;

  static constexpr double kPeriodSeconds = 1.0 / 15.0;

  // Samples the source; answers whether a redraw was queued.
  bool refresh();

  static void paint(const Cairo::RefPtr<Cairo::Context>& cr, const OverlayFrame& frame, double width, double height);

  // The part of the layer the figures (all but the veil) may touch; none when they draw nothing.
  static std::optional<Rect2d> figureBounds(const OverlayFrame& frame, double width, double height);

 protected:
  // The veil as one colour rectangle and the figures through Cairo on a surface of their bounds
  // only: a Cairo surface of the whole layer was filled, uploaded and blended for every change.
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Source source_;
  std::optional<OverlayFrame> frame_;
  std::unique_ptr<TimelineTicker> ticker_;
};

}  // namespace kanvel
