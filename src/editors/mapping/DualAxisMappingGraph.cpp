#include "editors/mapping/DualAxisMappingGraph.h"

#include "editors/mapping/MappingEditorStyle.h"
#include "editors/mapping/SignedFloatText.h"
#include "settings/L10n.h"

#include <cmath>

namespace kanvel {
namespace {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& color, double alpha) {
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha() * alpha);
}

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, double r) {
  cr->begin_new_sub_path();
  cr->arc(w - r, r, r, -M_PI / 2, 0);
  cr->arc(w - r, h - r, r, 0, M_PI / 2);
  cr->arc(r, h - r, r, M_PI / 2, M_PI);
  cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

std::string axisLabel(float value, const char* key) {
  return L10n::format("%g %@", {static_cast<double>(value), L10n::t(key)});
}

}  // namespace

DualAxisMappingGraph::DualAxisMappingGraph(Commit onCommit)
    : onCommit_(std::move(onCommit)),
      inMax_(1, [this](float v) { onCommit_(MappingRangeField::inClampMax, v); }),
      inMin_(0, [this](float v) { onCommit_(MappingRangeField::inClampMin, v); }),
      outMax_(1, [this](float v) { onCommit_(MappingRangeField::outMapMax, v); }),
      outMin_(0, [this](float v) { onCommit_(MappingRangeField::outMapMin, v); }) {
  canvas_.set_can_target(false);
  canvas_.set_draw_func(sigc::mem_fun(*this, &DualAxisMappingGraph::draw));
  for (Gtk::Label* label : {&maxLabel_, &minLabel_}) {
    label->add_css_class("kanvel-axis-label");
    label->set_can_target(false);
  }
  canvas_.set_parent(*this);
  maxLabel_.set_parent(*this);
  minLabel_.set_parent(*this);
  for (SignedFloatField* f : {&inMax_, &inMin_, &outMax_, &outMin_}) f->set_parent(*this);
  set_size_request(-1, 210);
}

DualAxisMappingGraph::~DualAxisMappingGraph() {
  for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{&canvas_, &maxLabel_, &minLabel_, &inMax_, &inMin_, &outMax_, &outMin_}) {
    child->unparent();
  }
}

SignedFloatField& DualAxisMappingGraph::field(MappingRangeField which) {
  switch (which) {
    case MappingRangeField::inClampMin: return inMin_;
    case MappingRangeField::inClampMax: return inMax_;
    case MappingRangeField::outMapMin: return outMin_;
    case MappingRangeField::outMapMax: return outMax_;
  }
  return inMin_;
}

void DualAxisMappingGraph::set(const MappingChannel& channel, const DualAxisRanges& axes) {
  channel_ = channel;
  axes_ = axes;
  inMax_.setValue(channel.inClampMax);
  inMin_.setValue(channel.inClampMin);
  outMax_.setValue(channel.outMapMax);
  outMin_.setValue(channel.outMapMin);
  maxLabel_.set_text(axisLabel(axes.outMax, "vts.mapping.axis_max"));
  minLabel_.set_text(axisLabel(axes.outMin, "vts.mapping.axis_min"));
  canvas_.queue_draw();
  queue_allocate();
}

Gtk::SizeRequestMode DualAxisMappingGraph::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void DualAxisMappingGraph::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                         int& minimumBaseline, int& naturalBaseline) const {
  // Room for both columns of fields and a plot between them.
  minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? 240 : 120;
  minimumBaseline = naturalBaseline = -1;
}

void DualAxisMappingGraph::placeCentred(Gtk::Widget& child, Point2d centre, int width) {
  int minimumHeight = 0, naturalHeight = 0, ignored = 0;
  child.measure(Gtk::Orientation::VERTICAL, width, minimumHeight, naturalHeight, ignored, ignored);
  if (width < 0) {
    int minimumWidth = 0, naturalWidth = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, minimumWidth, naturalWidth, ignored, ignored);
    width = naturalWidth;
  }
  Gtk::Allocation allocation(static_cast<int>(std::lround(centre.x - width / 2.0)),
                             static_cast<int>(std::lround(centre.y - naturalHeight / 2.0)), width, naturalHeight);
  child.size_allocate(allocation, -1);
}

void DualAxisMappingGraph::size_allocate_vfunc(int width, int height, int) {
  canvas_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(width, height);
  const DualAxisGraphGeometry g = DualAxisGraphGeometry::compute(layout, channel_, axes_);
  maxLabel_.set_child_visible(g.outMaxLabel.has_value());
  minLabel_.set_child_visible(g.outMinLabel.has_value());
  if (g.outMaxLabel) placeCentred(maxLabel_, *g.outMaxLabel, -1);
  if (g.outMinLabel) placeCentred(minLabel_, *g.outMinLabel, -1);
  const int fieldWidth = static_cast<int>(layout.fieldWidth);
  placeCentred(inMax_, g.inMaxField, fieldWidth);
  placeCentred(inMin_, g.inMinField, fieldWidth);
  placeCentred(outMax_, g.outMaxField, fieldWidth);
  placeCentred(outMin_, g.outMinField, fieldWidth);
}

void DualAxisMappingGraph::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const Gdk::RGBA fg = MappingEditorStyle::foreground(*this);
  const Gdk::RGBA accent = MappingEditorStyle::accent(*this);
  roundedRectangle(cr, width, height, 8);
  setSource(cr, fg, 0.03);
  cr->fill();

  const DualAxisPlotLayout layout = DualAxisPlotLayout::forSize(width, height);
  const DualAxisGraphGeometry g = DualAxisGraphGeometry::compute(layout, channel_, axes_);
  cr->set_line_cap(Cairo::Context::LineCap::BUTT);
  cr->set_line_join(Cairo::Context::LineJoin::MITER);
  cr->set_miter_limit(10);
  for (double x : {layout.inX, layout.outX}) {
    cr->move_to(x, layout.plotTop);
    cr->line_to(x, layout.plotBottom);
  }
  setSource(cr, fg, 0.35);
  cr->set_line_width(1.2);
  cr->stroke();

  cr->move_to(g.upperLineStart.x, g.upperLineStart.y);
  cr->line_to(g.upperLineEnd.x, g.upperLineEnd.y);
  cr->move_to(g.lowerLineStart.x, g.lowerLineStart.y);
  cr->line_to(g.lowerLineEnd.x, g.lowerLineEnd.y);
  for (const Point2d& p : {g.upperLineStart, g.lowerLineStart, g.upperLineEnd, g.lowerLineEnd}) {
    cr->move_to(p.x - 5, p.y);
    cr->line_to(p.x + 5, p.y);
  }
  setSource(cr, fg, 0.55);
  cr->set_line_width(1.4);
  cr->stroke();

  for (const auto& band : {g.inClampBand, g.outClampBand}) {
    if (!band) continue;
    cr->rectangle(band->x, band->y, band->width, band->height);
    setSource(cr, accent, 0.18);
    cr->fill();
  }
}

}  // namespace kanvel
