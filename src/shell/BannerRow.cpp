#include "shell/BannerRow.h"

#include <algorithm>

namespace kanvel {
namespace {

void horizontal(const Gtk::Widget* widget, int& minimum, int& natural) {
  int ignored = 0;
  widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
}

// Where a child of `height` goes in a line `lineHeight` high, by its own vertical alignment.
int alignedY(const Gtk::Widget* widget, int lineY, int lineHeight, int height) {
  return widget->get_valign() == Gtk::Align::START ? lineY : lineY + std::max(0, lineHeight - height) / 2;
}

}  // namespace

BannerRow::BannerRow(int spacing) : Glib::ObjectBase("KanvelBannerRow"), spacing_(spacing) {}

Glib::RefPtr<BannerRow> BannerRow::create(int spacing) { return Glib::make_refptr_for_instance(new BannerRow(spacing)); }

void BannerRow::setLeading(Gtk::Widget& widget) { leading_ = &widget; }

void BannerRow::setTexts(Gtk::Widget& widget) { texts_ = &widget; }

void BannerRow::addButton(Gtk::Widget& widget) { buttons_.push_back(&widget); }

std::vector<Gtk::Widget*> BannerRow::visibleButtons() const {
  std::vector<Gtk::Widget*> shown;
  for (Gtk::Widget* button : buttons_) {
    if (button->get_visible()) shown.push_back(button);
  }
  return shown;
}

BannerRow::Widths BannerRow::widths() const {
  Widths w;
  int ignored = 0;
  if (leading_ && leading_->get_visible()) {
    horizontal(leading_, ignored, w.leading);
    w.leading += spacing_;
  }
  if (texts_) horizontal(texts_, w.textsMinimum, w.textsNatural);
  for (Gtk::Widget* button : visibleButtons()) {
    int minimum = 0, natural = 0;
    horizontal(button, minimum, natural);
    w.buttonsMinimum += spacing_ + minimum;
    w.buttonsNatural += spacing_ + natural;
  }
  return w;
}

bool BannerRow::buttonsBelowAt(int width) const {
  const Widths w = widths();
  if (w.buttonsNatural == 0) return false;
  const int beside = width - w.leading - w.buttonsNatural;
  return beside < w.textsMinimum || beside < std::min(w.textsNatural, kReadableTextWidth);
}

int BannerRow::heightAt(const Gtk::Widget* widget, int width) {
  int minimum = 0, natural = 0, ignored = 0;
  widget->measure(Gtk::Orientation::VERTICAL, std::max(width, 0), minimum, natural, ignored, ignored);
  return std::max(minimum, natural);
}

int BannerRow::buttonsHeight() const {
  int tallest = 0;
  for (Gtk::Widget* button : visibleButtons()) tallest = std::max(tallest, heightAt(button, -1));
  return tallest;
}

Gtk::SizeRequestMode BannerRow::get_request_mode_vfunc(const Gtk::Widget&) const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void BannerRow::measure_vfunc(const Gtk::Widget&, Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                              int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  const Widths w = widths();
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // Narrow, the buttons stand under the texts: the row asks no more than the wider of the two.
    minimum = w.leading + std::max(w.textsMinimum, std::max(0, w.buttonsMinimum - spacing_));
    natural = std::max(minimum, w.leading + w.textsNatural + w.buttonsNatural);
    return;
  }
  const int width = forSize < 0 ? w.leading + w.textsNatural + w.buttonsNatural : forSize;
  const int leadingHeight = leading_ && leading_->get_visible() ? heightAt(leading_, -1) : 0;
  if (buttonsBelowAt(width)) {
    const int textsHeight = texts_ ? heightAt(texts_, width - w.leading) : 0;
    minimum = std::max(leadingHeight, textsHeight) + spacing_ / 2 + buttonsHeight();
  } else {
    const int textsHeight = texts_ ? heightAt(texts_, width - w.leading - w.buttonsNatural) : 0;
    minimum = std::max({leadingHeight, textsHeight, buttonsHeight()});
  }
  natural = minimum;
}

void BannerRow::allocate_vfunc(const Gtk::Widget&, int width, int height, int) {
  const Widths w = widths();
  const bool below = buttonsBelowAt(width);
  const int textsWidth = std::max(w.textsMinimum, width - w.leading - (below ? 0 : w.buttonsNatural));
  const int textsHeight = texts_ ? heightAt(texts_, textsWidth) : 0;
  const int leadingHeight = leading_ && leading_->get_visible() ? heightAt(leading_, -1) : 0;
  const int firstLine = below ? std::max(leadingHeight, textsHeight) : height;
  if (leading_ && leading_->get_visible()) {
    leading_->size_allocate(Gtk::Allocation(0, alignedY(leading_, 0, firstLine, leadingHeight), w.leading - spacing_, leadingHeight),
                            -1);
  }
  if (texts_) texts_->size_allocate(Gtk::Allocation(w.leading, alignedY(texts_, 0, firstLine, textsHeight), textsWidth, textsHeight), -1);

  // The buttons keep to the row's trailing end, on the texts' line or on one of their own.
  const std::vector<Gtk::Widget*> buttons = visibleButtons();
  const bool natural = width - (below ? w.leading : w.leading + textsWidth) >= w.buttonsNatural;
  const int lineY = below ? firstLine + spacing_ / 2 : 0;
  const int lineHeight = below ? buttonsHeight() : height;
  int x = width;
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    int minimum = 0, preferred = 0;
    horizontal(*it, minimum, preferred);
    const int buttonWidth = natural ? preferred : minimum;
    const int buttonHeight = heightAt(*it, buttonWidth);
    x -= buttonWidth;
    (*it)->size_allocate(Gtk::Allocation(x, alignedY(*it, lineY, lineHeight, buttonHeight), buttonWidth, buttonHeight), -1);
    x -= spacing_;
  }
}

}  // namespace kanvel
