#pragma once

#include <gtkmm/widget.h>
#include <vector>

namespace kanvel {

// Children side by side at their natural widths, continuing on a new line when the next one does
// not fit (GTK 4.8 has no wrapping box; a flow box aligns its children in columns). Lines are
// vertically centred.
class WrapRow : public Gtk::Widget {
 public:
  explicit WrapRow(int spacing);
  ~WrapRow() override;

  // Takes a managed widget (or one whose owner outlives its place here).
  void append(Gtk::Widget& child);
  // Lets go of every child: a managed one ends, another goes back to its owner.
  void clear();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Placed {
    Gtk::Widget* child;
    int x, y, width, height;
  };
  std::vector<Placed> layout(int width) const;
  void releaseChildren();

  int spacing_;
  std::vector<Gtk::Widget*> children_;
};

}  // namespace kanvel
