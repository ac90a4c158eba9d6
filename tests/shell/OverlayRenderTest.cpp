#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "shell/CameraTrackingOverlays.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

bool isStroke(const uint8_t* p) {
  // The success green at 0.9 over transparency: green dominates and the pixel is clearly opaque.
  return p[3] > 100 && p[1] > p[0] + 40 && p[1] > p[2] + 40;
}

}  // namespace

// A 1280 × 720 image in a 640 × 640 view fits to 640 × 360 at y 140: the face rectangle at
// 0.25/0.25/0.5/0.5 is stroked at (160, 230, 320, 180), with its label above it.
TEST(OverlayRender, FaceRectangleIsStrokedAtItsFittedPlace) {
  gtkTestApplication();
  OverlayFrame frame;
  frame.snapshot.imageSize = {1280, 720};
  frame.snapshot.detectedFaces = {{0.25f, 0.25f, 0.5f, 0.5f}};
  frame.faceGeometry = true;
  frame.showDebugDetail = true;
  Gtk::Window window;
  auto* overlays = Gtk::make_managed<CameraTrackingOverlays>([&frame] { return frame; }, nullptr);
  showSized(window, *overlays, 640, 640);
  ASSERT_EQ(overlays->get_width(), 640);
  ASSERT_EQ(overlays->get_height(), 640);

  RenderedImage image;
  renderWidget(*overlays, image);
  ASSERT_TRUE(image.texture);
  // Edges at their places (away from the rounded corners), nothing inside or just outside.
  EXPECT_TRUE(isStroke(image.at(160, 320)));
  EXPECT_TRUE(isStroke(image.at(480, 320)));
  EXPECT_TRUE(isStroke(image.at(320, 230)));
  EXPECT_TRUE(isStroke(image.at(320, 410)));
  EXPECT_FALSE(isStroke(image.at(320, 320)));
  EXPECT_FALSE(isStroke(image.at(155, 320)));
  EXPECT_FALSE(isStroke(image.at(320, 415)));
  EXPECT_EQ(image.at(320, 320)[3], 0) << "the layer is transparent";
  // The "rpy" label sits between y 218 and the rectangle, starting at x 164.
  int labelPixels = 0;
  for (int y = 218; y < 229; ++y) {
    for (int x = 160; x < 260; ++x) labelPixels += image.at(x, y)[3] > 60 ? 1 : 0;
  }
  EXPECT_GT(labelPixels, 20);
  for (int y = 218; y < 229; ++y) EXPECT_LT(image.at(162, y)[3], 60) << "no label left of x 164 at y " << y;

  // An unchanged sample queues no redraw.
  EXPECT_FALSE(overlays->refresh());
  frame.snapshot.fps = 30;
  EXPECT_TRUE(overlays->refresh());
  window.hide();
}

// With the privacy mosaic the veil dims exactly the fitted picture and the landmarks sit on it;
// the figures are drawn on a surface no larger than they are, and nothing lands outside the picture.
TEST(OverlayRender, VeilCoversThePictureAndLandmarksSitOnIt) {
  gtkTestApplication();
  OverlayFrame frame;
  frame.snapshot.imageSize = {1280, 720};
  frame.snapshot.landmarks = {{640, 360}, {320, 180}};
  frame.faceGeometry = true;
  frame.privacyVeil = true;
  frame.showLandmarks = true;
  Gtk::Window window;
  auto* overlays = Gtk::make_managed<CameraTrackingOverlays>([&frame] { return frame; }, nullptr);
  showSized(window, *overlays, 640, 640);
  ASSERT_EQ(overlays->get_width(), 640);

  RenderedImage image;
  renderWidget(*overlays, image);
  ASSERT_TRUE(image.texture);
  // The picture fits at (0, 140, 640, 360): black at 0.09 inside, nothing above or below.
  for (auto [x, y] : {std::pair{5, 145}, std::pair{635, 495}, std::pair{600, 300}}) {
    EXPECT_NEAR(image.at(x, y)[3], 23, 1) << x << "," << y;
    EXPECT_EQ(image.at(x, y)[0], 0);
  }
  EXPECT_EQ(image.at(320, 135)[3], 0);
  EXPECT_EQ(image.at(320, 505)[3], 0);
  // The landmarks: yellow discs at (320, 320) and (160, 230), their black rims around.
  for (auto [x, y] : {std::pair{320, 320}, std::pair{160, 230}}) {
    const uint8_t* p = image.at(x, y);
    EXPECT_GT(p[0], 200) << x << "," << y;
    EXPECT_GT(p[1], 200);
    EXPECT_LT(p[2], 60);
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_LT(image.at(323, 320)[0], 100) << "the rim is dark";
  const auto bounds = CameraTrackingOverlays::figureBounds(frame, 640, 640);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (Rect2d{155, 225, 170, 100}));
  window.hide();
}

// The last face kept where no face is found is drawn fainter than a tracked one, so the picture
// tells it as held, as the status does.
TEST(OverlayRender, AHeldFaceIsDrawnFainter) {
  gtkTestApplication();
  OverlayFrame frame;
  frame.snapshot.imageSize = {1280, 720};
  frame.snapshot.landmarks = {{640, 360}};
  frame.faceGeometry = true;
  frame.showLandmarks = true;
  Gtk::Window window;
  auto* overlays = Gtk::make_managed<CameraTrackingOverlays>([&frame] { return frame; }, nullptr);
  showSized(window, *overlays, 640, 640);
  ASSERT_EQ(overlays->get_width(), 640);
  int alpha[2] = {};
  for (bool held : {false, true}) {
    frame.heldFace = held;
    overlays->refresh();
    waitForFrame(window);
    RenderedImage image;
    renderWidget(*overlays, image);
    ASSERT_TRUE(image.texture);
    alpha[held] = image.at(320, 320)[3];
  }
  EXPECT_EQ(alpha[false], 255);
  EXPECT_GT(alpha[true], 60) << "still drawn";
  EXPECT_LT(alpha[true], 230) << "but fainter";
  window.hide();
}
