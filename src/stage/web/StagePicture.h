#pragma once

#include "platform/gtkrenderer/PixelPicture.h"
#include "platform/gtkrenderer/ShownPictures.h"

#include <gtkmm/widget.h>

#include <memory>

namespace kanvel {

// The view's picture handed over by the page, stretched over the whole widget and drawn in the form
// the window's renderer takes as it is (see PixelPicture). Asks for no size of its own.
class StagePicture : public Gtk::Widget {
 public:
  StagePicture();

  // Null shows nothing.
  void show(std::unique_ptr<platform::gtk_renderer::PixelPicture> picture);
  platform::gtk_renderer::PixelPicture* shown() const { return pictures_.current(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;

 private:
  platform::gtk_renderer::ShownPictures pictures_;
};

}  // namespace kanvel
