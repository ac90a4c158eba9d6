#pragma once

#include <gtk/gtk.h>

#include <cairo.h>

#include <cstddef>

namespace kanvel::platform::gtk_renderer {

// A picture of premultiplied BGRA pixels (GDK_MEMORY_DEFAULT, cairo's ARGB32) that a snapshot draws
// in the form the window's renderer takes as it is. GTK 4.8's Cairo renderer downloads a texture
// every time it draws one, through GDK's conversion of every pixel by way of floats even when the
// formats are the same; handed to it as a Cairo drawing of the bytes, the picture is composited
// straight from them. Other renderers get a texture, which they upload as it is.
//
// A Cairo drawing keeps a reference to the bytes, not a copy, only while this picture lives: one
// destroyed while a frame that drew it is still held costs a copy of its pixels, so an owner
// that replaces its picture every frame keeps the last few. Main thread only.
class PixelPicture {
 public:
  // `bytes` (a reference is taken) hold `height` rows of `stride` bytes, width × 4 of them pixels.
  PixelPicture(GBytes* bytes, int width, int height, std::size_t stride);
  // A texture's pixels: drawn as the texture by renderers that take it, downloaded once for Cairo.
  explicit PixelPicture(GdkTexture* texture);
  ~PixelPicture();
  PixelPicture(const PixelPicture&) = delete;
  PixelPicture& operator=(const PixelPicture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // The picture scaled to `area` in `widget`'s snapshot, filtered as a texture is, in the form the
  // renderer of the widget's window draws (`drawnBy`, when the caller knows it).
  void append(GtkSnapshot* snapshot, GtkWidget* widget, const graphene_rect_t& area);
  void append(GtkSnapshot* snapshot, GskRenderer* drawnBy, const graphene_rect_t& area);
  bool saveToPNG(const char* file);

 private:
  cairo_surface_t* surface();
  GdkTexture* texture();

  GBytes* bytes_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;
  GdkTexture* texture_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace kanvel::platform::gtk_renderer
