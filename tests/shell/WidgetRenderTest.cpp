#include "GtkTestApplication.h"
#include "WidgetRender.h"

#include <gtest/gtest.h>

using namespace kanvel::testing;

// A widget's picture is what it draws now: a redraw it has queued is in the picture at once, with
// no frame of the window drawn in between. Both a changed picture and one asked for twice unchanged.
TEST(WidgetRender, APictureIsWhatTheWidgetDrawsNow) {
  gtkTestApplication();
  struct Case {
    double red, green, blue;
  };
  const Case cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
  Case colour = cases[0];
  Gtk::Window window;
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  area->set_draw_func([&colour](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
    cr->set_source_rgb(colour.red, colour.green, colour.blue);
    cr->rectangle(4, 4, 8, 8);
    cr->fill();
  });
  showSized(window, *area, 32, 32);
  for (const Case& asked : cases) {
    colour = asked;
    area->queue_draw();
    RenderedImage image;
    renderWidget(*area, image);
    ASSERT_TRUE(image.texture);
    const uint8_t* inside = image.at(8, 8);
    EXPECT_EQ(inside[0], asked.red * 255);
    EXPECT_EQ(inside[1], asked.green * 255);
    EXPECT_EQ(inside[2], asked.blue * 255);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(image.at(20, 20)[3], 0) << "nothing drawn outside the square";
  }
  window.hide();
}
