#include "editors/mapping/DualAxisLiveNeedles.h"

#include "editors/mapping/MappingEditorStyle.h"
#include "editors/mapping/SignedFloatText.h"

#include <cmath>

namespace kanvel {

DualAxisLiveNeedles::DualAxisLiveNeedles() {
  add_css_class("kanvel-danger");
  set_can_target(false);
  set_can_focus(false);
  set_draw_func(sigc::mem_fun(*this, &DualAxisLiveNeedles::draw));
}

void DualAxisLiveNeedles::set(float rawInput, float mappedOutput, const DualAxisRanges& axes) {
  if (rawInput == raw_ && mappedOutput == mapped_ && axes == axes_) return;
  raw_ = rawInput;
  mapped_ = mappedOutput;
  axes_ = axes;
  queue_draw();
}

void DualAxisLiveNeedles::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(width, height);
  const DualAxisNeedleGeometry n = DualAxisNeedleGeometry::compute(layout, raw_, mapped_, axes_);
  const Gdk::RGBA accent = MappingEditorStyle::accent(*this);
  for (const Point2d& dot : {n.inDot, n.outDot}) {
    cr->arc(dot.x, dot.y, 4.5, 0, 2 * M_PI);
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.92);
    cr->fill_preserve();
    cr->set_source_rgba(1, 1, 1, 0.9);
    cr->set_line_width(1);
    cr->stroke();
  }
  drawLabel(cr, SignedFloatText::formatFixed2(raw_), n.inLabel);
  drawLabel(cr, SignedFloatText::formatFixed2(mapped_), n.outLabel);
}

void DualAxisLiveNeedles::drawLabel(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                                    Point2d centre) {
  auto layout = create_pango_layout(text);
  Pango::FontDescription font;
  font.set_family("Sans");
  font.set_weight(Pango::Weight::SEMIBOLD);
  font.set_absolute_size(10 * PANGO_SCALE);
  layout->set_font_description(font);
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  const double boxW = w + 6, boxH = h;
  const double x = centre.x - boxW / 2, y = centre.y - boxH / 2;
  const Gdk::RGBA danger = MappingEditorStyle::foreground(*this);
  cr->rectangle(x, y, boxW, boxH);
  cr->set_source_rgba(1, 1, 1, 0.85);
  cr->fill();
  cr->set_source_rgba(danger.get_red(), danger.get_green(), danger.get_blue(), 0.9);
  cr->move_to(x + 3, y);
  layout->show_in_cairo_context(cr);
}

}  // namespace kanvel
