/*
 * Places the visible children in lines from left to right, and derives both the height request and
 * the final positions from the same layout pass, so the two agree for a given width. Nothing is
 * cached: each measure or allocation measures the children again. The child list holds plain
 * pointers, so children must be unparented before the row goes away.
 */
#include "platform/gtkstyle/WrapRow.h"

#include <algorithm>

namespace kanvel {

WrapRow::WrapRow(int spacing) : Glib::ObjectBase("WrapRow"), spacing_(spacing) {
  // A managed row is deleted only after GTK has finalized it, which is too late to let go of its
  // children; GTK's dispose is the moment.
  signal_destroy().connect([this] { releaseChildren(); });
}

WrapRow::~WrapRow() { releaseChildren(); }

void WrapRow::releaseChildren() {
  // Runs on destroy and again in the destructor; the emptied list makes the second run do nothing.
  for (Gtk::Widget* child : children_) child->unparent();
  children_.clear();
}

void WrapRow::clear() {
  releaseChildren();
  queue_resize();
}

void WrapRow::append(Gtk::Widget& child) {
  child.set_parent(*this);
  children_.push_back(&child);
}

Gtk::SizeRequestMode WrapRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

std::vector<WrapRow::Placed> WrapRow::layout(int width) const {
  std::vector<Placed> placed;
  int x = 0, y = 0, lineHeight = 0;
  size_t lineStart = 0;
  auto closeLine = [&] {
    for (size_t i = lineStart; i < placed.size(); ++i) placed[i].y = y + (lineHeight - placed[i].height) / 2;
  };
  for (Gtk::Widget* child : children_) {
    if (!child->get_visible()) continue;
    int minW, natW, minH, natH, ignored1, ignored2;
    child->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, ignored1, ignored2);
    // Natural width, cut to the row's but never below the child's minimum: with natural 150 in a
    // row of 100, minimum 40 gives 100 and minimum 120 gives 120, which overhangs.
    const int w = std::min(natW, std::max(width, minW));
    child->measure(Gtk::Orientation::VERTICAL, w, minH, natH, ignored1, ignored2);
    // With width 100 and spacing 8, children of 40, 40 and 30 start at 0, 48 and 96; 96 + 30
    // exceeds 100, so the third wraps. The x > 0 test keeps an overwide first child from leaving
    // an empty line above it.
    if (x > 0 && x + w > width) {
      closeLine();
      y += lineHeight + spacing_;
      x = 0;
      lineHeight = 0;
      lineStart = placed.size();
    }
    placed.push_back({child, x, y, w, natH});
    x += w + spacing_;
    lineHeight = std::max(lineHeight, natH);
  }
  // The last line has no successor to close it, so it is centred here.
  closeLine();
  return placed;
}

void WrapRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                   int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    for (Gtk::Widget* child : children_) {
      if (!child->get_visible()) continue;
      int minW, natW, b1, b2;
      child->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
      // The widest child's minimum suffices, since the others can wrap below it.
      minimum = std::max(minimum, minW);
      natural += natW + (natural > 0 ? spacing_ : 0);
    }
    return;
  }
  // Without a width, the height that holds at any width: every child on a line of its own.
  const auto placed = layout(std::max(forSize, 0));
  for (const auto& item : placed) minimum = std::max(minimum, item.y + item.height);
  natural = minimum;
}

void WrapRow::size_allocate_vfunc(int width, int, int) {
  for (const auto& item : layout(width)) {
    item.child->size_allocate(Gtk::Allocation(item.x, item.y, item.width, item.height), -1);
  }
}

}  // namespace kanvel
