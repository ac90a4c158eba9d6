#pragma once

#include "editors/mapping/DualAxisGraphGeometry.h"

#include <gtkmm/drawingarea.h>

namespace kanvel {

// The live overlay of the dual-axis graph: the current raw input and mapped output as dots on the
// two axes, with their values beside them. Laid over the graph in the same frame; takes no input.
class DualAxisLiveNeedles : public Gtk::DrawingArea {
 public:
  DualAxisLiveNeedles();

  void set(float rawInput, float mappedOutput, const DualAxisRanges& axes);

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  void drawLabel(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, Point2d centre);

  float raw_ = 0;
  float mapped_ = 0;
  DualAxisRanges axes_;
};

}  // namespace kanvel
