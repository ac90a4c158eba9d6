// Pictures through both of GTK's renderers on the test display: the pixels come out as they went in,
// and the Cairo renderer is handed a drawing of the bytes, never a texture it would convert.
#include "platform/gtkrenderer/PixelPicture.h"

#include <gtest/gtest.h>
#include <gsk/gl/gskglrenderer.h>
#include <gtk/gtk.h>

#include <vector>

namespace kanvel::platform::gtk_renderer {
namespace {

constexpr int kWidth = 37, kHeight = 3;  // rows padded, an odd width
constexpr std::size_t kStride = kWidth * 4 + 12;

// Opaque premultiplied BGRA, every pixel different.
GBytes* pattern() {
  std::vector<uint8_t> bytes(kStride * kHeight, 0x77);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = bytes.data() + y * kStride + 4 * x;
      px[0] = static_cast<uint8_t>(7 * x), px[1] = static_cast<uint8_t>(80 * y), px[2] = static_cast<uint8_t>(255 - 3 * x), px[3] = 255;
    }
  return g_bytes_new(bytes.data(), bytes.size());
}

TEST(PixelPicture, ComesOutPixelForPixelThroughEitherRenderer) {
  struct Case {
    const char* name;
    GskRenderer* (*make)();
    GskRenderNodeType node;
  };
  const Case cases[] = {{"cairo", gsk_cairo_renderer_new, GSK_CAIRO_NODE}, {"gl", gsk_gl_renderer_new, GSK_TEXTURE_NODE}};
  gtk_init();
  for (const Case& c : cases) {
    GskRenderer* renderer = c.make();
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(gsk_renderer_realize(renderer, nullptr, &error)) << c.name << ": " << (error ? error->message : "");

    GBytes* bytes = pattern();
    PixelPicture picture(bytes, kWidth, kHeight, kStride);
    g_bytes_unref(bytes);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, kWidth, kHeight);
    picture.append(snapshot, renderer, area);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(gsk_render_node_get_node_type(node), c.node) << c.name;

    GdkTexture* drawn = gsk_renderer_render_texture(renderer, node, &area);
    std::vector<uint8_t> out(4 * kWidth * kHeight);
    gdk_texture_download(drawn, out.data(), 4 * kWidth);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* px = out.data() + 4 * (y * kWidth + x);
        wrong += px[0] != 7 * x || px[1] != 80 * y || px[2] != 255 - 3 * x || px[3] != 255;
      }
    EXPECT_EQ(wrong, 0) << c.name;
    g_object_unref(drawn);
    gsk_render_node_unref(node);
    gsk_renderer_unrealize(renderer);
    g_object_unref(renderer);
  }
}

}  // namespace
}  // namespace kanvel::platform::gtk_renderer
