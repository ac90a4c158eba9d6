#pragma once

#include "editors/mapping/DualAxisGraphGeometry.h"
#include "editors/mapping/MappingRangeField.h"
#include "editors/mapping/SignedFloatField.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>

namespace kanvel {

// One channel's transfer function: input axis left, output axis right, lines from the input clamp
// ends to the output map ends, clamp bands, and four fields on the axes at the heights of the values
// they edit. A committed field reports through `onCommit`; the graph changes nothing itself.
class DualAxisMappingGraph : public Gtk::Widget {
 public:
  using Commit = std::function<void(MappingRangeField, float)>;

  explicit DualAxisMappingGraph(Commit onCommit);
  ~DualAxisMappingGraph() override;

  // A republished channel or new axes: fields keep text the user is editing.
  void set(const MappingChannel& channel, const DualAxisRanges& axes);

  SignedFloatField& field(MappingRangeField which);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  static void placeCentred(Gtk::Widget& child, Point2d centre, int width);

  Commit onCommit_;
  MappingChannel channel_;
  DualAxisRanges axes_;
  Gtk::DrawingArea canvas_;
  Gtk::Label maxLabel_;
  Gtk::Label minLabel_;
  SignedFloatField inMax_;
  SignedFloatField inMin_;
  SignedFloatField outMax_;
  SignedFloatField outMin_;
};

}  // namespace kanvel
