#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "shell/RenderCache.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

bool samePixels(const RenderedImage& a, const RenderedImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

}  // namespace

// The cached texture draws exactly what the child draws, and is made again only when the child
// draws something new.
TEST(RenderCache, DrawsTheChildAndRasterisesOnlyWhatChanged) {
  gtkTestApplication();
  Gtk::Window window;
  auto* label = Gtk::make_managed<Gtk::Label>("eyeBlinkLeft 0.42");
  auto* cache = Gtk::make_managed<RenderCache>(*label);
  showSized(window, *cache, 200, 40);
  ASSERT_EQ(cache->get_width(), 200);

  RenderedImage direct, cached, again;
  renderWidget(*label, direct);
  renderWidget(*cache, cached);
  ASSERT_TRUE(cache->holdsTexture());
  EXPECT_EQ(cache->rasterisedCount(), 1u);
  EXPECT_TRUE(samePixels(direct, cached));

  renderWidget(*cache, again);
  EXPECT_EQ(cache->rasterisedCount(), 1u) << "an unchanged child is not rasterised again";
  EXPECT_TRUE(samePixels(cached, again));

  label->set_text("eyeBlinkLeft 0.43");
  waitForFrame(window);
  RenderedImage changed, changedDirect;
  renderWidget(*cache, changed);
  renderWidget(*label, changedDirect);
  EXPECT_EQ(cache->rasterisedCount(), 2u);
  EXPECT_FALSE(samePixels(cached, changed));
  EXPECT_TRUE(samePixels(changedDirect, changed));
  window.hide();
}

// Pressing through the cache still reaches the child: it is a real widget in the tree.
TEST(RenderCache, ChildStaysInTheWidgetTree) {
  gtkTestApplication();
  Gtk::Window window;
  auto* button = Gtk::make_managed<Gtk::Button>("Stop");
  auto* cache = Gtk::make_managed<RenderCache>(*button);
  showSized(window, *cache, 120, 40);
  EXPECT_EQ(cache->get_first_child(), button);
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(button->gobj()), GTK_WIDGET(cache->gobj()), &bounds));
  EXPECT_EQ(graphene_rect_get_width(&bounds), 120.f) << "the child fills the cache";
  EXPECT_EQ(cache->pick(60, 20), button->get_first_child() ? button->get_first_child() : button);
  window.hide();
}

// Closing a window finalises the cached child before the cache's C++ destructor runs; the
// destructor must not touch the freed child (it did, and GTK complained on every quit).
TEST(RenderCache, ClosingTheWindowLeavesNoComplaint) {
  gtkTestApplication();
  static int complaints = 0;
  complaints = 0;
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++complaints; }, nullptr);
  auto* window = new Gtk::Window;
  auto* label = Gtk::make_managed<Gtk::Label>("Face 30");
  showSized(*window, *Gtk::make_managed<RenderCache>(*label), 120, 40);
  delete window;
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(complaints, 0);
}
