/*
 * A widget that lays out two child groups on one line or two. One test of the natural widths
 * decides between them, and both measuring and allocating use it, so the height asked for matches
 * the layout given. The helpers count a missing or hidden child as zero, which also removes the
 * gap beside it.
 */
#include "platform/gtkstyle/SplitRow.h"

#include <algorithm>

namespace kanvel {

SplitRow::SplitRow(int spacing, int lineSpacing) : Glib::ObjectBase("SplitRow"), spacing_(spacing), lineSpacing_(lineSpacing) {
  // As for WrapRow: GTK's dispose is the moment to let go of the children.
  signal_destroy().connect([this] { release(); });
}

// Whichever of the destroy signal and the destructor comes second finds null pointers and does
// nothing.
SplitRow::~SplitRow() { release(); }

void SplitRow::release() {
  for (Gtk::Widget** child : {&leading_, &trailing_}) {
    if (*child) (*child)->unparent();
    *child = nullptr;
  }
}

void SplitRow::setLeading(Gtk::Widget& leading) {
  leading.set_parent(*this);
  leading_ = &leading;
}

// Placing it after the leading child keeps the sibling order, which drawing and default focus
// order follow.
void SplitRow::setTrailing(Gtk::Widget& trailing) {
  if (leading_) {
    trailing.insert_after(*this, *leading_);
  } else {
    trailing.set_parent(*this);
  }
  trailing_ = &trailing;
}

int SplitRow::naturalWidth(const Gtk::Widget* widget) {
  if (!widget || !widget->get_visible()) return 0;
  int minimum = 0, natural = 0, ignored1 = 0, ignored2 = 0;
  widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored1, ignored2);
  return natural;
}

int SplitRow::heightAt(const Gtk::Widget* widget, int width) {
  if (!widget || !widget->get_visible()) return 0;
  int minimum = 0, natural = 0, ignored1 = 0, ignored2 = 0;
  widget->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored1, ignored2);
  return natural;
}

// With widths of 100 and 80 and a spacing of 12, the line fits from 192 up.
bool SplitRow::fitsOneLine(int width) const {
  const int lead = naturalWidth(leading_);
  const int trail = naturalWidth(trailing_);
  return lead + (lead > 0 && trail > 0 ? spacing_ : 0) + trail <= width;
}

Gtk::SizeRequestMode SplitRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void SplitRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                             int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // Two lines are always possible, so the minimum is the wider child's minimum, not the sum. The
    // natural width is that of one line.
    for (const Gtk::Widget* child : {leading_, trailing_}) {
      if (!child || !child->get_visible()) continue;
      int min = 0, nat = 0, ignored1 = 0, ignored2 = 0;
      child->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, ignored1, ignored2);
      minimum = std::max(minimum, min);
    }
    const int lead = naturalWidth(leading_);
    const int trail = naturalWidth(trailing_);
    natural = lead + (lead > 0 && trail > 0 ? spacing_ : 0) + trail;
    return;
  }
  const int naturalLead = naturalWidth(leading_);
  const int naturalTrail = naturalWidth(trailing_);
  if (forSize >= 0 && fitsOneLine(forSize)) {
    // At a width of 300, with a trailing width of 80 and a spacing of 12, the leading group is
    // measured at 208. The allocation must use the same sum, or a wrapping group could need more
    // height than was requested.
    const int leadWidth = naturalTrail > 0 ? forSize - naturalTrail - spacing_ : forSize;
    minimum = natural = std::max(heightAt(leading_, leadWidth), heightAt(trailing_, naturalTrail));
    return;
  }
  // Two lines; without a width, each group at its natural width.
  const int lead = heightAt(leading_, forSize < 0 ? naturalLead : forSize);
  const int trail = heightAt(trailing_, forSize < 0 ? naturalTrail : std::min(naturalTrail, forSize));
  minimum = natural = lead + (lead > 0 && trail > 0 ? lineSpacing_ : 0) + trail;
}

void SplitRow::size_allocate_vfunc(int width, int height, int) {
  // The clamp matters only on two lines, where a trailing group wider than the row would otherwise
  // start at a negative x.
  const int trail = std::min(naturalWidth(trailing_), width);
  if (fitsOneLine(width)) {
    // The leading group takes what the trailing one leaves, so that a wrapping group stays on its line.
    if (leading_ && leading_->get_visible()) {
      const int w = trail > 0 ? width - trail - spacing_ : width;
      const int h = heightAt(leading_, w);
      // Each group is centred in the row's height: one 20 high in a row of 32 starts at 6.
      leading_->size_allocate(Gtk::Allocation(0, (height - h) / 2, w, h), -1);
    }
    if (trailing_ && trailing_->get_visible()) {
      const int h = heightAt(trailing_, trail);
      trailing_->size_allocate(Gtk::Allocation(width - trail, (height - h) / 2, trail, h), -1);
    }
    return;
  }
  int y = 0;
  if (leading_ && leading_->get_visible()) {
    const int h = heightAt(leading_, width);
    leading_->size_allocate(Gtk::Allocation(0, 0, width, h), -1);
    y = h + lineSpacing_;
  }
  if (trailing_ && trailing_->get_visible()) {
    const int h = heightAt(trailing_, trail);
    trailing_->size_allocate(Gtk::Allocation(width - trail, y, trail, h), -1);
  }
}

}  // namespace kanvel
