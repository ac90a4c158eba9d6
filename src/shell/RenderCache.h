#pragma once

#include "platform/gtkrenderer/PixelPicture.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <memory>

namespace kanvel {

// A bin that keeps what its child last drew as one texture and shows that texture for as long as
// the child draws nothing new. Without a GPU the window is drawn whole for every frame (no back
// buffer is reused), so every label and meter of the window would be rasterised again for each
// camera frame; behind a cache a slowly changing part costs one texture copy a frame and is
// rasterised only at its own rate. GTK keeps a widget's render node while the widget does not queue a
// redraw, so "nothing new" is an unchanged node.
class RenderCache : public Gtk::Widget {
 public:
  explicit RenderCache(Gtk::Widget& child);
  ~RenderCache() override;

  // How often the child's drawing was rasterised into the texture, for tests.
  uint64_t rasterisedCount() const { return rasterised_; }
  bool holdsTexture() const { return texture_ != nullptr; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void on_unrealize() override;

 private:
  bool rasterise(GskRenderNode* node, int scale);
  void forget();

  Gtk::Widget* child_;
  // The C objects, for the destructor: by then the C++ wrappers may no longer answer for them.
  GtkWidget* self_;
  GtkWidget* childWidget_;
  GskRenderNode* node_ = nullptr;  // the child's node the texture was made from
  GdkTexture* texture_ = nullptr;
  // The texture as the window's renderer draws it without converting it again every frame.
  std::unique_ptr<platform::gtk_renderer::PixelPicture> picture_;
  graphene_rect_t textureBounds_{};
  int textureScale_ = 0;
  uint64_t rasterised_ = 0;
};

}  // namespace kanvel
