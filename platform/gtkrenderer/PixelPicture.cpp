/*
 * Keeps one picture as pixel bytes, a GDK texture and a Cairo surface, making the forms it was not
 * given on first use. Drawing picks one: the Cairo renderer gets the surface, any other or unknown
 * renderer the texture, and saving goes through the texture too. Each form made is kept in its
 * member for later calls, so the pixels must not change after construction.
 */
#include "platform/gtkrenderer/PixelPicture.h"

namespace kanvel::platform::gtk_renderer {

namespace {

// Cairo tells user data apart by the key's address, so its value does not matter.
const cairo_user_data_key_t kBytesKey{};

}  // namespace

PixelPicture::PixelPicture(GBytes* bytes, int width, int height, std::size_t stride)
    : bytes_(g_bytes_ref(bytes)), width_(width), height_(height), stride_(stride) {}

PixelPicture::PixelPicture(GdkTexture* texture)
    : width_(gdk_texture_get_width(texture)), height_(gdk_texture_get_height(texture)),
      texture_(GDK_TEXTURE(g_object_ref(texture))) {}

// The order is free: the surface and a memory texture hold their own references to the bytes.
PixelPicture::~PixelPicture() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  if (texture_ != nullptr) g_object_unref(texture_);
  if (bytes_ != nullptr) g_bytes_unref(bytes_);
}

// The bytes as a Cairo image, which holds a reference to them for as long as it lives.
cairo_surface_t* PixelPicture::surface() {
  if (surface_ != nullptr) return surface_;
  if (bytes_ == nullptr && texture_ != nullptr) {
    // The one conversion of a texture's pixels, when it is first drawn this way.
    stride_ = static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_));
    // A picture 100 wide and 50 high has a stride of 400 and takes 20000 bytes. The download
    // writes premultiplied pixels in the layout of ARGB32, so the surface below can use them
    // unchanged.
    auto* pixels = static_cast<guchar*>(g_malloc(stride_ * static_cast<std::size_t>(height_)));
    gdk_texture_download(texture_, pixels, stride_);
    bytes_ = g_bytes_new_take(pixels, stride_ * static_cast<std::size_t>(height_));
  }
  if (bytes_ == nullptr) return nullptr;
  // Cairo only reads the pixels of a source surface.
  auto* data = static_cast<unsigned char*>(const_cast<void*>(g_bytes_get_data(bytes_, nullptr)));
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width_, height_, static_cast<int>(stride_));
  // Cairo reports failure through an error surface, not null. Nothing is stored then, so the next
  // call tries again.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The surface may outlive this object in a recorded frame, so it gets a reference of its own,
  // dropped when Cairo frees it.
  cairo_surface_set_user_data(surface, &kBytesKey, g_bytes_ref(bytes_), reinterpret_cast<cairo_destroy_func_t>(g_bytes_unref));
  surface_ = surface;
  return surface_;
}

GdkTexture* PixelPicture::texture() {
  if (texture_ == nullptr && bytes_ != nullptr)
    texture_ = gdk_memory_texture_new(width_, height_, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes_, stride_);
  return texture_;
}

bool PixelPicture::saveToPNG(const char* file) {
  GdkTexture* saved = texture();
  return saved != nullptr && gdk_texture_save_to_png(saved, file);
}

void PixelPicture::append(GtkSnapshot* snapshot, GtkWidget* widget, const graphene_rect_t& area) {
  GtkNative* native = widget != nullptr ? gtk_widget_get_native(widget) : nullptr;
  append(snapshot, native != nullptr ? gtk_native_get_renderer(native) : nullptr, area);
}

void PixelPicture::append(GtkSnapshot* snapshot, GskRenderer* drawnBy, const graphene_rect_t& area) {
  // Past this point the scale below never divides by zero.
  if (width_ <= 0 || height_ <= 0 || area.size.width <= 0 || area.size.height <= 0) return;
  if (drawnBy == nullptr || !GSK_IS_CAIRO_RENDERER(drawnBy)) {
    if (GdkTexture* drawn = texture()) gtk_snapshot_append_texture(snapshot, drawn, &area);
    return;
  }
  cairo_surface_t* image = surface();
  if (image == nullptr) return;
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
  // Moving before scaling keeps the origin in snapshot units. From here one unit is one picture
  // pixel: a picture 200 wide in an area 100 wide gets a scale of 0.5, and the rectangle of 200
  // covers the area exactly.
  cairo_translate(cr, area.origin.x, area.origin.y);
  cairo_scale(cr, area.size.width / width_, area.size.height / height_);
  cairo_set_source_surface(cr, image, 0, 0);
  // As GTK draws a texture: the edge pixels stretch to the edge instead of fading into nothing.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_fill(cr);
  cairo_destroy(cr);
}

}  // namespace kanvel::platform::gtk_renderer
