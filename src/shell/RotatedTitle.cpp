#include "shell/RotatedTitle.h"

#include "shell/AccessibleLabel.h"

#include <gtkmm/snapshot.h>

namespace kanvel {

RotatedTitle::RotatedTitle(std::string text) : Glib::ObjectBase("KanvelRotatedTitle"), text_(std::move(text)) {
  setAccessibleLabel(*this, text_);
}

Gtk::SizeRequestMode RotatedTitle::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void RotatedTitle::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
  int lineLength = 0, lineHeight = 0;
  const_cast<RotatedTitle*>(this)->create_pango_layout(text_)->get_pixel_size(lineLength, lineHeight);
  // Whole, never cut: the title is a short word or two.
  minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? lineHeight : lineLength;
  minimumBaseline = naturalBaseline = -1;
}

void RotatedTitle::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text_);
  int lineLength = 0, lineHeight = 0;
  layout->get_pixel_size(lineLength, lineHeight);
  const Gdk::RGBA color = get_style_context()->get_color();
  GtkSnapshot* s = snapshot->gobj();
  gtk_snapshot_save(s);
  // A quarter turn clockwise takes the line's top-left corner to the top-right: shift by the line's
  // height across, and centre the line in whatever the handle gives.
  const graphene_point_t origin =
      GRAPHENE_POINT_INIT(static_cast<float>(get_width() + lineHeight) / 2.0f, static_cast<float>(get_height() - lineLength) / 2.0f);
  gtk_snapshot_translate(s, &origin);
  gtk_snapshot_rotate(s, 90.0f);
  gtk_snapshot_append_layout(s, layout->gobj(), color.gobj());
  gtk_snapshot_restore(s);
}

}  // namespace kanvel
