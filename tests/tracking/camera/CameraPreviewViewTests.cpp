/*
 * Checks the camera preview on two levels: the pure geometry of letterboxing and mosaic cell size,
 * then the pixels a live widget paints. The fixture stores one synthetic 1280×720 frame in a
 * mailbox, shows the view in an 800×600 window and reads the result back through render(). Tests
 * change the view with update() and render again, so each picture reflects the latest update.
 * Expected positions follow from one scale, 800 / 1280 = 0.625, plus the 75-pixel bar above the
 * picture.
 */
#include "tracking/camera/CameraPreviewView.h"

#include "platform/video/PixelConversion.h"
#include "settings/L10n.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/PreviewGeometry.h"
#include "shell/WidgetRender.h"
#include "support/Resources.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <cmath>
#include <filesystem>

namespace kanvel {
namespace {

using platform::PixelBuffer;

TEST(PreviewGeometryTests, LetterboxAndMosaicScale) {
  struct Case {
    double videoW, videoH, viewW, viewH;
    PreviewRect expected;
  };
  // The smaller side ratio sets the scale. For 1280×720 in 800×600 that is 0.625, not 0.833,
  // giving 800×450 with (600 − 450) / 2 = 75 above. The second case is limited by height instead,
  // so its bars stand left and right. An empty video or view must yield the default rectangle.
  const Case cases[] = {
      {1280, 720, 800, 600, {0, 75, 800, 450}},
      {640, 480, 1000, 500, {(1000 - 640 * 500.0 / 480) / 2, 0, 640 * 500.0 / 480, 500}},
      {0, 0, 800, 600, {}},
      {1280, 720, 0, 600, {}},
  };
  for (const auto& c : cases) {
    const PreviewRect got = letterboxRect(c.videoW, c.videoH, c.viewW, c.viewH);
    EXPECT_NEAR(got.x, c.expected.x, 1e-9);
    EXPECT_NEAR(got.y, c.expected.y, 1e-9);
    EXPECT_NEAR(got.width, c.expected.width, 1e-9);
    EXPECT_NEAR(got.height, c.expected.height, 1e-9);
  }
  // A cell is a sixth of the shorter side. For 12×9 that would be 1.5, so the lower bound of 4
  // applies; an empty size gives 120.
  EXPECT_NEAR(mosaicScale(666, 500), 500.0 / 6, 1e-9);
  EXPECT_EQ(mosaicScale(12, 9), 4.0);
  EXPECT_EQ(mosaicScale(0, 0), 120.0);
}

TEST(PreviewGeometryTests, TheAccessibleLabelExistsInBothLanguages) {
  const auto resources = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    // Compares keys, not texts, so a translation may change freely but may not be missing; the
    // streamed language tells which list lacks it.
    const auto keys = L10n::allKeys(resources / language);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "camera.preview.accessible_label"), keys.end()) << language;
  }
}

// Renders widgets of a real window to pixels, as the window's own renderer would draw them.
class PreviewRenderTest : public ::testing::Test {
 protected:
  static constexpr int kViewWidth = 800;
  static constexpr int kViewHeight = 600;
  static constexpr int kFrameWidth = 1280;
  static constexpr int kFrameHeight = 720;

  static void SetUpTestSuite() {
    // Runs before the first fixture object exists, which matters because window_ is a member and
    // its constructor already needs GTK.
    gtk_init();
    Gtk::init_gtkmm_internals();
  }

  void SetUp() override {
    mailbox_ = std::make_shared<CameraFrameMailbox>();
    mailbox_->store(makeFrame());
    view_ = Gtk::make_managed<CameraPreviewView>(
        CameraPreviewView::Inputs{mailbox_, false, kFrameWidth, kFrameHeight, false});
    window_.set_default_size(kViewWidth, kViewHeight);
    window_.set_decorated(false);
    window_.set_child(*view_);
    window_.present();
    // Presenting a window is asynchronous. Until layout has given the view its exact size and it
    // is mapped, pixel coordinates in the tests would mean nothing, so the main loop is driven
    // here, blocking for events.
    while (view_->get_width() != kViewWidth || view_->get_height() != kViewHeight || !view_->get_mapped())
      g_main_context_iteration(nullptr, TRUE);
    waitForFrames(2);
  }

  // The widget paintable shows what the widget last drew, so each change waits for painted frames.
  void waitForFrames(int count) {
    int painted = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view_->gobj()));
    // The handler writes to a counter on this stack frame, so it has to be disconnected before the
    // function returns; a later paint would otherwise write through a dangling pointer.
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* counter) { ++*counter; }), &painted);
    gtk_widget_queue_draw(GTK_WIDGET(view_->gobj()));
    while (painted < count) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(clock, handler);
  }
  void TearDown() override { window_.destroy(); }

  // A grey frame with a blue strip at its left edge and a fine black-and-white checkerboard where
  // a face would be.
  static std::shared_ptr<PixelBuffer> makeFrame() {
    // Drawn in BGRA, where colours are easy to set per pixel, then converted to the 4:2:0 format
    // that is stored in the mailbox. Colours therefore come back slightly changed, which is why
    // isBlue() uses wide thresholds.
    auto bgra = PixelBuffer::create(platform::kPixelFormatBGRA, kFrameWidth, kFrameHeight);
    {
      platform::PixelBufferLock lock(*bgra, PixelBuffer::LockMode::readWrite);
      for (int y = 0; y < kFrameHeight; ++y) {
        uint8_t* row = bgra->baseAddressOfPlane(0) + y * bgra->bytesPerRowOfPlane(0);
        for (int x = 0; x < kFrameWidth; ++x) {
          uint8_t* px = row + 4 * x;
          uint8_t b = 128, g = 128, r = 128;
          if (x < 100) b = 255, g = 0, r = 0;
          // Squares are 4 frame pixels wide, about 2.5 on screen: coarse enough to survive the
          // downscale, yet fine enough that a 120-pixel mosaic cell averages many of them.
          if (x >= 480 && x < 800 && y >= 200 && y < 520) b = g = r = (((x / 4) + (y / 4)) % 2) ? 255 : 0;
          px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
        }
      }
    }
    auto frame = PixelBuffer::create(platform::kPixelFormat420f, kFrameWidth, kFrameHeight);
    EXPECT_EQ(platform::convertBGRAToYCbCr(*bgra, *frame), platform::ConversionStatus::ok);
    return frame;
  }

  struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;  // B, G, R, A
    const uint8_t* at(int x, int y) const { return bytes.data() + 4 * (static_cast<size_t>(y) * width + x); }
  };

  Image render(const std::string& pngName) {
    // An update() just before this call shows up only once the widget has painted again.
    waitForFrames(2);
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(view_->gobj()));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), kViewWidth, kViewHeight);
    // Consumes the snapshot, so only the texture, the node and the paintable are released below.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_.gobj()));
    GdkTexture* texture = kanvel::testing::renderFreshTexture(renderer, node, nullptr);
    const auto png = std::filesystem::path(g_get_user_cache_dir()) / pngName;
    std::filesystem::create_directories(png.parent_path());
    EXPECT_TRUE(gdk_texture_save_to_png(texture, png.c_str()));
    Image image;
    image.width = gdk_texture_get_width(texture);
    image.height = gdk_texture_get_height(texture);
    image.bytes.resize(4 * static_cast<size_t>(image.width) * image.height);
    // The stride is exactly four bytes per pixel without padding, which Image::at() relies on when
    // it computes offsets.
    gdk_texture_download(texture, image.bytes.data(), 4 * static_cast<size_t>(image.width));
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    return image;
  }

  // Bytes are in B, G, R order, so the backdrop is red 255, green 241, blue 240, with one step of
  // rounding allowed.
  static bool isBackdrop(const uint8_t* px) {
    return std::abs(px[2] - 255) <= 1 && std::abs(px[1] - 241) <= 1 && std::abs(px[0] - 240) <= 1;
  }
  static bool isBlue(const uint8_t* px) { return px[0] > 200 && px[1] < 60 && px[2] < 60; }

  // Variance of the green channel over a view rectangle.
  static double variance(const Image& image, int x0, int y0, int x1, int y1) {
    // Mean of the squares minus the square of the mean. An even mix of 0 and 255 gives about
    // 16256, a flat area 0. The right and bottom bounds are exclusive, and the rectangle must not
    // be empty.
    double sum = 0, squares = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double v = image.at(x, y)[1];
        sum += v, squares += v * v, ++count;
      }
    const double mean = sum / count;
    return squares / count - mean * mean;
  }

  Gtk::Window window_;
  // Managed, so the window owns it once it is set as the child; the pointer is for use up to
  // TearDown().
  CameraPreviewView* view_ = nullptr;
  std::shared_ptr<CameraFrameMailbox> mailbox_;
};

TEST_F(PreviewRenderTest, LetterboxedPictureMirroringAndMosaic) {
  const Image plain = render("preview-plain.png");
  ASSERT_EQ(plain.width, kViewWidth);
  ASSERT_EQ(plain.height, kViewHeight);
  // 1280×720 in 800×600: the picture is 800×450 at y = 75, bars above and below.
  for (int x : {0, 400, 799}) {
    EXPECT_TRUE(isBackdrop(plain.at(x, 0)));
    // The picture's edges lie at y = 75 and 525. Samples stay a pixel or more away on either side,
    // so blending at the edge cannot decide the result.
    EXPECT_TRUE(isBackdrop(plain.at(x, 73)));
    EXPECT_FALSE(isBackdrop(plain.at(x, 77))) << x;
    EXPECT_FALSE(isBackdrop(plain.at(x, 522))) << x;
    EXPECT_TRUE(isBackdrop(plain.at(x, 526)));
    EXPECT_TRUE(isBackdrop(plain.at(x, 599)));
  }
  // The strip covers frame columns 0 to 99, so it ends at view x = 62.5. Mirroring moves it to
  // 737.5 and beyond, which is why 30 and 770 swap roles below.
  EXPECT_TRUE(isBlue(plain.at(30, 300))) << "the strip is on the left unmirrored";
  EXPECT_FALSE(isBlue(plain.at(770, 300)));

  view_->update({mailbox_, true, kFrameWidth, kFrameHeight, false});
  const Image mirrored = render("preview-mirrored.png");
  EXPECT_TRUE(isBlue(mirrored.at(770, 300)));
  EXPECT_FALSE(isBlue(mirrored.at(30, 300)));

  view_->update({mailbox_, false, kFrameWidth, kFrameHeight, true});
  const Image mosaic = render("preview-mosaic.png");
  // The face area (frame 480..800 × 200..520) lies at view 300..500 × 200..400.
  const double detailBefore = variance(plain, 310, 210, 490, 390);
  // The rectangle is inset by 10 pixels from the face area, so the grey surroundings do not add to
  // the variance.
  const double detailAfter = variance(mosaic, 310, 210, 490, 390);
  EXPECT_GT(detailBefore, 5000.0) << "the checkerboard is visible without the mosaic";
  EXPECT_LT(detailAfter, detailBefore / 5) << "the mosaic hides the face area's detail";
  EXPECT_TRUE(isBackdrop(mosaic.at(400, 30))) << "the mosaic leaves the bars alone";

  view_->update({mailbox_, false, kFrameWidth, kFrameHeight, false});
  const Image off = render("preview-mosaic-off.png");
  EXPECT_NEAR(variance(off, 310, 210, 490, 390), detailBefore, 1.0) << "turning the mosaic off restores the picture";
}

// Each mosaic cell shows the mean colour of its frame pixels, exactly as pixelating the converted
// frame gives it, edge to edge without blur; the frame itself is never drawn.
TEST_F(PreviewRenderTest, MosaicCellsAreTheMeanOfTheirPixelsAndSharp) {
  view_->update({mailbox_, false, kFrameWidth, kFrameHeight, true});
  const Image mosaic = render("preview-mosaic-cells.png");
  EXPECT_EQ(view_->textureWidth(), 0) << "no texture of the frame";
  // 800×450 on screen: cells of 75 view pixels, 120 frame pixels, with a corner at the frame centre.
  const auto columns = platform::mosaicCellEdges(kFrameWidth, 120, kFrameWidth / 2.0);
  // The frame size of a cell is 75 / 0.625 = 120. Anchoring the grid at the centre can leave
  // narrower cells at the borders, so the edges are computed rather than assumed evenly spaced
  // from zero.
  const auto rows = platform::mosaicCellEdges(kFrameHeight, 120, kFrameHeight / 2.0);
  EXPECT_EQ(view_->mosaicCellCount(), (columns.size() - 1) * (rows.size() - 1));

  auto expected = PixelBuffer::create(platform::kPixelFormatBGRA, kFrameWidth, kFrameHeight);
  ASSERT_EQ(platform::convertToBGRA(*mailbox_->latest(), *expected), platform::ConversionStatus::ok);
  // Held to the end of the test, because the expected colours are read straight from this buffer
  // inside the loops.
  platform::PixelBufferLock lock(*expected, PixelBuffer::LockMode::readWrite);
  platform::pixelateBGRA(expected->baseAddressOfPlane(0), expected->bytesPerRowOfPlane(0), kFrameWidth, kFrameHeight, 120,
                         kFrameWidth / 2.0, kFrameHeight / 2.0);
  const double scale = 800.0 / kFrameWidth;
  for (size_t j = 0; j + 1 < rows.size(); ++j) {
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
      // After pixelation a cell has one colour throughout, so its middle pixel stands for all of
      // it.
      const int frameX = (columns[i] + columns[i + 1]) / 2, frameY = (rows[j] + rows[j + 1]) / 2;
      const uint8_t* want = expected->baseAddressOfPlane(0) + frameY * expected->bytesPerRowOfPlane(0) + 4 * frameX;
      // Samples sit one pixel inside the cell. Frame columns 40 to 160 map to view 25 to 100,
      // whose pixels are 25 to 99, so 26 and 98 are tested. Blur across a border would show up in
      // these corners, not in the centre.
      const int left = static_cast<int>(std::ceil(columns[i] * scale)) + 1;
      const int right = static_cast<int>(std::floor(columns[i + 1] * scale)) - 2;
      const int top = 75 + static_cast<int>(std::ceil(rows[j] * scale)) + 1;
      const int bottom = 75 + static_cast<int>(std::floor(rows[j + 1] * scale)) - 2;
      for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}, {(left + right) / 2, (top + bottom) / 2}})
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(mosaic.at(x, y)[c], want[c], 1) << "cell " << i << "," << j << " at " << x << "," << y;
    }
  }
}

// Without the mosaic the texture is the picture's size on screen, not the frame's.
TEST_F(PreviewRenderTest, TheTextureIsNoLargerThanThePictureShown) {
  // The texture size is read after a render, since it depends on what was painted.
  render("preview-texture-size.png");
  EXPECT_EQ(view_->textureWidth(), 800);
  EXPECT_EQ(view_->textureHeight(), 450);
  EXPECT_EQ(view_->mosaicCellCount(), 0u);
}

TEST_F(PreviewRenderTest, ZeroVideoSizeShowsOnlyTheBackdropAndSessionIsKeptWhenEqual) {
  const auto same = mailbox_;
  // The mailbox still holds a frame here, so the bare backdrop comes from the zero size alone.
  view_->update({same, false, 0, 0, false});
  EXPECT_EQ(view_->session(), same);
  const Image image = render("preview-empty.png");
  EXPECT_TRUE(isBackdrop(image.at(400, 300)));
  // The opposite case: a valid size but an empty mailbox. The frame of the previous session must
  // not remain on screen.
  auto other = std::make_shared<CameraFrameMailbox>();
  view_->update({other, false, kFrameWidth, kFrameHeight, false});
  EXPECT_EQ(view_->session(), other);
  EXPECT_TRUE(isBackdrop(render("preview-no-frame.png").at(400, 300))) << "no frame yet: only the backdrop";
}

}  // namespace
}  // namespace kanvel
