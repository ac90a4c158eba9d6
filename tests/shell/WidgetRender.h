#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kanvel::testing {

inline void drainMainContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop until the window has drawn one more frame: what a window's own picture shows
// (see currentPicture below), and a layout that a change asked for.
inline void waitForFrame(Gtk::Window& window) {
  GdkFrameClock* clock = gdk_surface_get_frame_clock(window.get_surface()->gobj());
  bool painted = false;
  const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
  while (!painted) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(clock, id);
}

// `child` alone in an undecorated window at a fixed size, laid out and drawn once.
inline void showSized(Gtk::Window& window, Gtk::Widget& child, int width, int height) {
  child.set_size_request(width, height);
  child.set_halign(Gtk::Align::START);
  child.set_valign(Gtk::Align::START);
  window.set_child(child);
  window.set_decorated(false);
  window.present();
  for (int i = 0; i < 200 && child.get_width() != width; ++i) g_main_context_iteration(nullptr, TRUE);
  drainMainContext();
  waitForFrame(window);
}

// A realized widget drawn by its window's renderer, as straight RGBA rows.
struct RenderedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  GdkTexture* texture = nullptr;

  RenderedImage() = default;
  RenderedImage(const RenderedImage&) = delete;
  RenderedImage& operator=(const RenderedImage&) = delete;
  ~RenderedImage() {
    if (texture) g_object_unref(texture);
  }
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  bool savePNG(const std::string& path) const { return texture && gdk_texture_save_to_png(texture, path.c_str()); }
};

// The GL renderer keeps what it rasterised of a Cairo-drawn node, found again by the node's
// address, and lets it go only after a whole frame in which nothing asked for it. A node made just
// after another window's was freed can lie at that address and be drawn with the old node's
// pixels: a test read the previous test's picture where its own landmark was. Two frames of nothing
// first let every such leftover go, so that the texture holds what `node` draws.
inline GdkTexture* renderFreshTexture(GskRenderer* renderer, GskRenderNode* node, const graphene_rect_t* viewport) {
  const GdkRGBA clear{0, 0, 0, 0};
  const graphene_rect_t pixel = GRAPHENE_RECT_INIT(0, 0, 1, 1);
  GskRenderNode* nothing = gsk_color_node_new(&clear, &pixel);
  for (int frame = 0; frame < 2; ++frame) {
    if (GdkTexture* empty = gsk_renderer_render_texture(renderer, nothing, &pixel)) g_object_unref(empty);
  }
  gsk_render_node_unref(nothing);
  return gsk_renderer_render_texture(renderer, node, viewport);
}

// What `widget` draws now, laid out as its widget paintable lays it: its bounds fill `scale` times
// its size. A widget in a parent is drawn through that parent here, so that a redraw it has queued
// shows at once and not only after the window's next frame; a window (or a popover, drawn on a
// surface of its own) gives what its last frame drew. Null when nothing is drawn, as before a widget
// is mapped.
inline GskRenderNode* currentPicture(GtkWidget* widget, int scale) {
  const float width = static_cast<float>(gtk_widget_get_width(widget)), height = static_cast<float>(gtk_widget_get_height(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  if (scale != 1) gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
  GtkWidget* parent = GTK_IS_NATIVE(widget) ? nullptr : gtk_widget_get_parent(widget);
  graphene_rect_t own;
  graphene_matrix_t toParent, fromParent;
  if (parent && gtk_widget_compute_bounds(widget, widget, &own) && own.size.width > 0 && own.size.height > 0 &&
      gtk_widget_compute_transform(widget, parent, &toParent) && graphene_matrix_inverse(&toParent, &fromParent)) {
    gtk_snapshot_scale(snapshot, width / own.size.width, height / own.size.height);
    const graphene_point_t corner = GRAPHENE_POINT_INIT(-own.origin.x, -own.origin.y);
    gtk_snapshot_translate(snapshot, &corner);
    gtk_snapshot_push_clip(snapshot, &own);
    // The parent places its child by the child's transform: undone, the child draws in its own space.
    gtk_snapshot_transform_matrix(snapshot, &fromParent);
    gtk_widget_snapshot_child(parent, widget, snapshot);
    gtk_snapshot_pop(snapshot);
  } else {
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    g_object_unref(paintable);
  }
  return gtk_snapshot_free_to_node(snapshot);
}

// gtkmm wraps none of the snapshot-to-texture path: the C API does it. `scale` above 1 draws the
// widget that many times its size, so that glyph stems cover whole pixels.
inline void renderWidget(Gtk::Widget& widget, RenderedImage& out, int scale = 1) {
  GtkWidget* w = widget.gobj();
  out.width = gtk_widget_get_width(w) * scale;
  out.height = gtk_widget_get_height(w) * scale;
  GskRenderNode* node = currentPicture(w, scale);
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(w));
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(out.width), static_cast<float>(out.height));
  out.texture = node ? renderFreshTexture(renderer, node, &bounds) : nullptr;
  if (node) gsk_render_node_unref(node);
  out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  if (!out.texture) return;
  // Downloaded as premultiplied B, G, R, A words in memory order on little-endian machines.
  std::vector<uint8_t> bgra(out.rgba.size());
  gdk_texture_download(out.texture, bgra.data(), static_cast<gsize>(out.width) * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    out.rgba[i] = bgra[i + 2];
    out.rgba[i + 1] = bgra[i + 1];
    out.rgba[i + 2] = bgra[i];
    out.rgba[i + 3] = bgra[i + 3];
  }
}

}  // namespace kanvel::testing
