// The renderer choice against the real GL of the display the tests run on: Xvfb's GL is always
// Mesa's software rasteriser, so there the windows must come out drawn by GTK's Cairo renderer.
#include "platform/gtkrenderer/RendererChoice.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace kanvel::platform::gtk_renderer {
namespace {

TEST(RendererChoice, TellsTheCPURasterisersFromGPUDrivers) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"SWR (LLVM 12.0.0, 256 bits)", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.7, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Xe Graphics)", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}

TEST(RendererChoice, AChoiceTheUserMadeIsKept) {
  ::setenv("GSK_RENDERER", "gl", 1);
  const Decision decision = chooseForDisplay(nullptr);
  EXPECT_EQ(decision.choice, Choice::userChoice);
  EXPECT_STREQ(std::getenv("GSK_RENDERER"), "gl");
  ::unsetenv("GSK_RENDERER");
}

TEST(RendererChoice, WindowsOnASoftwareRasteriserAreDrawnByCairo) {
  ::unsetenv("GSK_RENDERER");
  gtk_init();
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_NE(display, nullptr);
  const Decision decision = chooseForDisplay(display);
  ASSERT_FALSE(decision.glRenderer.empty()) << "GTK made no GL context on the test display";
  EXPECT_TRUE(isSoftwareRasteriser(decision.glRenderer)) << decision.glRenderer;
  EXPECT_EQ(decision.choice, Choice::cairo);
  ASSERT_NE(std::getenv("GSK_RENDERER"), nullptr);
  EXPECT_STREQ(std::getenv("GSK_RENDERER"), "cairo");

  GtkWidget* window = gtk_window_new();
  gtk_widget_realize(window);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  ASSERT_NE(renderer, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(renderer), "GskCairoRenderer");
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace kanvel::platform::gtk_renderer
