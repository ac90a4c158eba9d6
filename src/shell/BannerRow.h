#pragma once

#include <gtkmm/layoutmanager.h>
#include <gtkmm/widget.h>

#include <vector>

namespace kanvel {

// The layout of one banner's row: its leading icon, its texts and its buttons side by side while
// the texts keep room to be read, else the buttons on a line of their own under the texts. At the
// main window's narrowest, two buttons beside a Japanese message left it one character a line.
// The row (a box, which lets its children go with it) holds the children; this only places them.
class BannerRow : public Gtk::LayoutManager {
 public:
  static Glib::RefPtr<BannerRow> create(int spacing);

  // Each of the row's children, once, in the row's order: the leading element, the texts, then the
  // buttons left to right.
  void setLeading(Gtk::Widget& widget);
  void setTexts(Gtk::Widget& widget);
  void addButton(Gtk::Widget& widget);

  // Whether the buttons go under the texts at this width.
  bool buttonsBelowAt(int width) const;

  // The room the texts keep beside the buttons, or their whole width when they need less.
  static constexpr int kReadableTextWidth = 240;

 protected:
  explicit BannerRow(int spacing);
  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget& row) const override;
  void measure_vfunc(const Gtk::Widget& row, Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void allocate_vfunc(const Gtk::Widget& row, int width, int height, int baseline) override;

 private:
  struct Widths {
    int leading = 0;  // with the spacing after it
    int textsMinimum = 0;
    int textsNatural = 0;
    int buttonsMinimum = 0;  // with the spacing before them
    int buttonsNatural = 0;
  };
  Widths widths() const;
  std::vector<Gtk::Widget*> visibleButtons() const;
  static int heightAt(const Gtk::Widget* widget, int width);
  int buttonsHeight() const;

  int spacing_;
  Gtk::Widget* leading_ = nullptr;
  Gtk::Widget* texts_ = nullptr;
  std::vector<Gtk::Widget*> buttons_;
};

}  // namespace kanvel
