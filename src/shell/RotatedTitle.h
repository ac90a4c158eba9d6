#pragma once

#include <gtkmm.h>

#include <string>

namespace kanvel {

// One line of text turned a quarter clockwise, reading top to bottom: the side panel's title on its
// collapsed handle, which is too narrow for the title lying down. GTK 4 labels cannot rotate, so
// this lays the text out itself, in the font its style classes give it, and asks for the rotated
// size: as wide as a line is high, as tall as the line is long.
class RotatedTitle : public Gtk::Widget {
 public:
  explicit RotatedTitle(std::string text);

  const std::string& text() const { return text_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string text_;
};

}  // namespace kanvel
