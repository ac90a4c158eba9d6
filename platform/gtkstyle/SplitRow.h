#pragma once

#include <gtkmm/widget.h>

namespace kanvel {

// Two groups on one line, the leading one at the start and the trailing one at the end, while both
// fit at their natural widths; otherwise the trailing group moves to a line of its own below, at
// the end. Neither group is ever given less than it asks for to keep one line, so nothing in them
// is shortened for want of room.
class SplitRow : public Gtk::Widget {
 public:
  SplitRow(int spacing, int lineSpacing);
  ~SplitRow() override;

  // Each takes a managed widget, once.
  void setLeading(Gtk::Widget& leading);
  void setTrailing(Gtk::Widget& trailing);

  // Whether the groups share one line at `width`.
  bool fitsOneLine(int width) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  static int naturalWidth(const Gtk::Widget* widget);
  static int heightAt(const Gtk::Widget* widget, int width);
  void release();

  int spacing_;
  int lineSpacing_;
  Gtk::Widget* leading_ = nullptr;
  Gtk::Widget* trailing_ = nullptr;
};

}  // namespace kanvel
