/*
 * Checks the conversions between 4:2:0 Y'CbCr and BGRA pictures, and the flipping, mosaic and
 * reduction of BGRA output. Most tests fill a source buffer under a write lock, let that lock go,
 * run one conversion and read the target under a read lock. Single colours are compared with known
 * values, while the reducing functions are compared with a slower or simpler route to the same
 * picture. Rows are addressed through the stride the buffer reports, since it may exceed the
 * visible width. Refusals come back as a ConversionStatus, and several tests also check that the
 * source is left unlocked.
 */
#include "platform/video/PixelConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kanvel::platform {
namespace {

// Members follow the byte order of BGRA memory, so {0, 0, 254} in the cases below is red, not
// blue.
struct Pixel {
  int b, g, r;
};

// Fills a 2×2 420 buffer with one Y'CbCr colour and returns the BGRA of its first pixel.
Pixel convertOne(uint32_t format, uint8_t y, uint8_t cb, uint8_t cr) {
  auto source = PixelBuffer::create(format, 2, 2);
  auto target = PixelBuffer::create(kPixelFormatBGRA, 2, 2);
  {
    PixelBufferLock lock(*source, PixelBuffer::LockMode::readWrite);
    for (int row = 0; row < 2; ++row) std::fill_n(source->baseAddressOfPlane(0) + row * source->bytesPerRowOfPlane(0), 2, y);
    // A 2 × 2 picture has a single chroma pair, so these two bytes colour all four pixels.
    source->baseAddressOfPlane(1)[0] = cb;
    source->baseAddressOfPlane(1)[1] = cr;
  }
  EXPECT_EQ(convertToBGRA(*source, *target), ConversionStatus::ok);
  PixelBufferLock lock(*target, PixelBuffer::LockMode::readOnly);
  const uint8_t* px = target->baseAddressOfPlane(0) + target->bytesPerRowOfPlane(0) + 4;  // pixel (1, 1)
  EXPECT_EQ(px[3], 255);
  return {px[0], px[1], px[2]};
}

TEST(PixelConversionTests, KnownColoursInBothRanges) {
  struct Case {
    const char* name;
    uint32_t format;
    uint8_t y, cb, cr;
    Pixel expected;
  };
  // BT.601: full range stretches nothing; video range maps Y' 16..235 and CbCr 16..240 to 0..255.
  const Case cases[] = {
      {"full black", kPixelFormat420f, 0, 128, 128, {0, 0, 0}},
      {"full white", kPixelFormat420f, 255, 128, 128, {255, 255, 255}},
      {"full grey", kPixelFormat420f, 128, 128, 128, {128, 128, 128}},
      {"full red", kPixelFormat420f, 76, 85, 255, {0, 0, 254}},
      {"full green", kPixelFormat420f, 150, 44, 21, {1, 255, 0}},
      {"full blue", kPixelFormat420f, 29, 255, 107, {254, 0, 0}},
      {"full skin", kPixelFormat420f, 160, 110, 150, {128, 150, 191}},
      {"video black", kPixelFormat420v, 16, 128, 128, {0, 0, 0}},
      {"video white", kPixelFormat420v, 235, 128, 128, {255, 255, 255}},
      {"video below black clamps", kPixelFormat420v, 0, 128, 128, {0, 0, 0}},
      {"video red", kPixelFormat420v, 81, 90, 240, {0, 0, 255}},
      {"video grey", kPixelFormat420v, 126, 128, 128, {128, 128, 128}},
  };
  // Worked for full red: Cr 255 lies 127 above the neutral 128, so R = 76 + 1.402 × 127 ≈ 254,
  // while B = 76 - 1.772 × 43 falls just below 0 and clamps. In video range grey, Y' 126 becomes
  // (126 - 16) × 255 / 219 ≈ 128. The tolerance of 1 leaves room for rounding in fixed-point
  // arithmetic.
  for (const auto& c : cases) {
    const Pixel got = convertOne(c.format, c.y, c.cb, c.cr);
    EXPECT_NEAR(got.b, c.expected.b, 1) << c.name;
    EXPECT_NEAR(got.g, c.expected.g, 1) << c.name;
    EXPECT_NEAR(got.r, c.expected.r, 1) << c.name;
  }
}

TEST(PixelConversionTests, ChromaIsSharedByEachTwoByTwoBlockAndOddEdgesKeepTheirs) {
  // 3×3: the last column and row read the third chroma pair and the second chroma row.
  auto source = PixelBuffer::create(kPixelFormat420f, 3, 3);
  auto target = PixelBuffer::create(kPixelFormatBGRA, 3, 3);
  {
    PixelBufferLock lock(*source, PixelBuffer::LockMode::readWrite);
    for (int row = 0; row < 3; ++row) std::fill_n(source->baseAddressOfPlane(0) + row * source->bytesPerRowOfPlane(0), 3, 128);
    uint8_t* chroma = source->baseAddressOfPlane(1);
    const size_t stride = source->bytesPerRowOfPlane(1);
    // Pixel (x, y) reads pair x / 2 of chroma row y / 2. So (2, 0) and (2, 1) take (255, 128),
    // where B = 128 + 1.772 × 127 clamps to 255, and (0, 2) takes (128, 255), which does the same
    // to red. The neutral pairs at the other two places would show a column or row taken from the
    // wrong block.
    const uint8_t pairs[2][4] = {{128, 128, 255, 128}, {128, 255, 128, 128}};  // (Cb, Cr) × 2 per row
    for (int row = 0; row < 2; ++row) std::copy_n(pairs[row], 4, chroma + row * stride);
  }
  ASSERT_EQ(convertToBGRA(*source, *target), ConversionStatus::ok);
  PixelBufferLock lock(*target, PixelBuffer::LockMode::readOnly);
  auto at = [&](int x, int y) { return target->baseAddressOfPlane(0) + y * target->bytesPerRowOfPlane(0) + 4 * x; };
  EXPECT_EQ(at(1, 1)[0], 128) << "grey block";
  EXPECT_EQ(at(2, 0)[0], 255) << "blue-shifted odd column";
  EXPECT_EQ(at(2, 1)[0], 255);
  EXPECT_EQ(at(0, 2)[2], 255) << "red-shifted odd row";
  EXPECT_EQ(at(2, 2)[0], 128);
}

TEST(PixelConversionTests, RoundTripThroughYCbCrKeepsColours) {
  for (uint32_t format : {kPixelFormat420f, kPixelFormat420v}) {
    auto bgra = PixelBuffer::create(kPixelFormatBGRA, 4, 2);
    auto yuv = PixelBuffer::create(format, 4, 2);
    auto back = PixelBuffer::create(kPixelFormatBGRA, 4, 2);
    // Each colour fills two columns and both rows, exactly one chroma block, so subsampling mixes
    // no colours and the remaining error is rounding.
    const uint8_t colours[2][4] = {{30, 200, 90, 255}, {220, 40, 160, 255}};
    {
      PixelBufferLock lock(*bgra, PixelBuffer::LockMode::readWrite);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::copy_n(colours[x / 2], 4, bgra->baseAddressOfPlane(0) + y * bgra->bytesPerRowOfPlane(0) + 4 * x);
    }
    ASSERT_EQ(convertBGRAToYCbCr(*bgra, *yuv), ConversionStatus::ok);
    ASSERT_EQ(convertToBGRA(*yuv, *back), ConversionStatus::ok);
    PixelBufferLock lock(*back, PixelBuffer::LockMode::readOnly);
    // Both rows were filled alike, so row 0 stands for the two.
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back->baseAddressOfPlane(0)[4 * x + c], colours[x / 2][c], 3) << fourCharCodeString(format);
  }
}

// A decoder's 4:2:0 frame as the capture takes it: 3 × 3 (odd, so the last chroma pair covers one
// column and row), one colour, planar or bi-planar, in the colours given.
struct DecodedFrame {
  // Nine luma samples and 2 × 2 chroma samples, with the chroma stored twice: as separate planes
  // and as eight interleaved bytes. The plane views below hold raw pointers into these vectors, so
  // the frame must outlive every use of a view.
  std::vector<uint8_t> luma, cb, cr, pairs;
  DecodedFrame(uint8_t y, uint8_t u, uint8_t v) : luma(9, y), cb(4, u), cr(4, v) {
    for (int i = 0; i < 4; ++i) pairs.insert(pairs.end(), {u, v});
  }
  YCbCr420Planes planar() const { return {luma.data(), 3, cb.data(), 2, cr.data(), 2}; }
  // A null third plane marks the chroma as interleaved; its stride is 4 bytes because a row holds
  // two (Cb, Cr) pairs.
  YCbCr420Planes biPlanar() const { return {luma.data(), 3, pairs.data(), 4, nullptr, 0}; }
};

// What the capture hands the trackers is BT.601 full range whatever the decoder gave: the same
// colour planar or bi-planar, video range stretched (Y' 16..235 and CbCr 16..240 over 0..255),
// another matrix's colour turned into BT.601's.
TEST(PixelConversionTests, DecodedFramesBecomeFullRangeBT601) {
  struct Case {
    const char* name;
    uint8_t y, cb, cr;
    YCbCrMatrix matrix;
    YCbCrRange range;
    uint8_t expectedY, expectedCb, expectedCr;
    int tolerance;
  };
  const Case cases[] = {
      {"full range is copied", 77, 90, 200, YCbCrMatrix::bt601, YCbCrRange::full, 77, 90, 200, 0},
      {"video black", 16, 128, 128, YCbCrMatrix::bt601, YCbCrRange::video, 0, 128, 128, 0},
      {"video white", 235, 128, 128, YCbCrMatrix::bt601, YCbCrRange::video, 255, 128, 128, 0},
      {"video below black clamps", 4, 8, 250, YCbCrMatrix::bt601, YCbCrRange::video, 0, 0, 255, 0},
      {"video red", 81, 90, 240, YCbCrMatrix::bt601, YCbCrRange::video, 76, 85, 255, 1},
      {"BT.709 red (video range)", 63, 102, 240, YCbCrMatrix::bt709, YCbCrRange::video, 76, 85, 255, 3},
      {"BT.709 grey (full range)", 128, 128, 128, YCbCrMatrix::bt709, YCbCrRange::full, 128, 128, 128, 1},
  };
  // Video red shows the stretch: Y' (81 - 16) × 255 / 219 ≈ 76, Cb 128 - 38 × 255 / 224 ≈ 85, and
  // Cr 128 + 127.5 clamps to 255. BT.709 gives red less luma, about 55 once stretched, so reaching
  // 76 takes the change of matrix as well as of range. Tolerance 0 is kept for the copied values
  // and for those that land exactly on or beyond the ends of the range.
  for (const Case& c : cases) {
    const DecodedFrame decoded(c.y, c.cb, c.cr);
    for (const bool planar : {true, false}) {
      auto out = PixelBuffer::create(kPixelFormat420f, 3, 3);
      ASSERT_EQ(convertYCbCr420ToFullRange601(planar ? decoded.planar() : decoded.biPlanar(), c.matrix, c.range, *out),
                ConversionStatus::ok)
          << c.name;
      PixelBufferLock lock(*out, PixelBuffer::LockMode::readOnly);
      for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 3; ++x)
          EXPECT_NEAR(out->baseAddressOfPlane(0)[row * out->bytesPerRowOfPlane(0) + x], c.expectedY, c.tolerance)
              << c.name << (planar ? " planar" : " bi-planar") << " Y' at " << x << "," << row;
      // The 3 × 3 output has 2 × 2 chroma pairs; the second pair and row cover a single column and
      // row of pixels, and they must be filled too.
      for (int row = 0; row < 2; ++row)
        for (int pair = 0; pair < 2; ++pair) {
          const uint8_t* p = out->baseAddressOfPlane(1) + row * out->bytesPerRowOfPlane(1) + 2 * pair;
          EXPECT_NEAR(p[0], c.expectedCb, c.tolerance) << c.name << (planar ? " planar" : " bi-planar") << " Cb";
          EXPECT_NEAR(p[1], c.expectedCr, c.tolerance) << c.name << (planar ? " planar" : " bi-planar") << " Cr";
        }
    }
  }
  auto bgra = PixelBuffer::create(kPixelFormatBGRA, 3, 3);
  // The temporary frame lives until the end of the full expression, so its plane pointers stay
  // valid during the call. The sizes agree, which leaves the BGRA target as the reason for the
  // refusal.
  EXPECT_EQ(convertYCbCr420ToFullRange601(DecodedFrame(1, 2, 3).planar(), YCbCrMatrix::bt601, YCbCrRange::full, *bgra),
            ConversionStatus::unsupportedFormat);
}

TEST(PixelConversionTests, RefusesMismatchedBuffers) {
  auto nv12 = PixelBuffer::create(kPixelFormat420f, 4, 4);
  EXPECT_EQ(convertToBGRA(*nv12, *PixelBuffer::create(kPixelFormatBGRA, 4, 2)), ConversionStatus::sizeMismatch);
  // Here the size fits, so the refusal comes from the target, which has to be BGRA.
  EXPECT_EQ(convertToBGRA(*nv12, *PixelBuffer::create(kPixelFormat420v, 4, 4)), ConversionStatus::unsupportedFormat);
  EXPECT_FALSE(nv12->isLocked()) << "a refused conversion leaves no lock behind";
}

TEST(PixelConversionTests, FlipAndPixelate) {
  std::vector<uint8_t> image(4 * 4 * 2);
  // Only blue is set, from 0 to 70 over the two rows. After the flip each row must start with its
  // former last pixel, 30 and 70; reversing the whole image instead would put 70 first.
  for (int i = 0; i < 8; ++i) image[4 * i] = static_cast<uint8_t>(i * 10);
  flipHorizontalBGRA(image.data(), 16, 4, 2);
  EXPECT_EQ(image[0], 30);
  EXPECT_EQ(image[4 * 4], 70);

  // 6×1 row 0..50 with cells of 2 and a corner at x=1: cells [0,1) [1,3) [3,5) [5,6).
  std::vector<uint8_t> row(6 * 4);
  for (int x = 0; x < 6; ++x) row[4 * x] = static_cast<uint8_t>(x * 10);
  pixelateBGRA(row.data(), row.size(), 6, 1, 2, 1.0, 0.0);
  // Full cells become the mean of their two pixels, (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35. The
  // cut cells at both ends are averaged over the one pixel they have, so 0 and 50 stay as they
  // were.
  const int expected[] = {0, 15, 15, 35, 35, 50};
  for (int x = 0; x < 6; ++x) EXPECT_NEAR(row[4 * x], expected[x], 1) << x;
}

// A frame of pseudo-random samples, so that no cell's mean comes out right by accident.
std::shared_ptr<PixelBuffer> noiseFrame(uint32_t format, int width, int height) {
  auto frame = PixelBuffer::create(format, width, height);
  // Released on return, after ownership has passed to the caller, who therefore receives an
  // unlocked frame.
  PixelBufferLock lock(*frame, PixelBuffer::LockMode::readWrite);
  // The fixed seed gives the same picture on every run, so a failure can be repeated.
  uint32_t state = 12345;
  for (size_t plane = 0; plane < frame->planeCount(); ++plane) {
    // Counts bytes, not pixels, in a row: four for BGRA, one for luma and two for each chroma
    // pair.
    const int samples = frame->widthOfPlane(plane) * (format == kPixelFormatBGRA ? 4 : (plane == 0 ? 1 : 2));
    for (int row = 0; row < frame->heightOfPlane(plane); ++row)
      for (int i = 0; i < samples; ++i) {
        // The unsigned product wraps modulo 2^32, which the generator relies on. The top byte is
        // used because the low bits of such a sequence repeat after short periods.
        state = state * 1664525u + 1013904223u;
        frame->baseAddressOfPlane(plane)[row * frame->bytesPerRowOfPlane(plane) + i] = static_cast<uint8_t>(state >> 24);
      }
  }
  return frame;
}

TEST(PixelConversionTests, CellEdges) {
  // The third argument is a cell corner; the other borders lie whole cells away from it, and 0 and
  // the length close the list without being doubled. Length 6, cell 2 and corner 1 give 1, 3, 5
  // between 0 and 6. A corner outside the picture works the same way: -1 + 3 = 2 is the one border
  // inside a length of 4.
  EXPECT_EQ(mosaicCellEdges(6, 2, 1.0), (std::vector<int>{0, 1, 3, 5, 6}));
  EXPECT_EQ(mosaicCellEdges(6, 3, 3.0), (std::vector<int>{0, 3, 6}));
  EXPECT_EQ(mosaicCellEdges(5, 10, 2.4), (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(mosaicCellEdges(3, 1, 1.0), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mosaicCellEdges(4, 3, -1.0), (std::vector<int>{0, 2, 4}));
  // Border i lies at length × i / count, rounded down: 10 × 1 / 4 gives 2 and 10 × 3 / 4 gives 7.
  // Cells may therefore differ by a pixel in size.
  EXPECT_EQ(evenCellEdges(10, 4), (std::vector<int>{0, 2, 5, 7, 10}));
  EXPECT_EQ(evenCellEdges(3, 9), (std::vector<int>{0, 1, 2, 3})) << "never more cells than pixels";
  EXPECT_TRUE(mosaicCellEdges(0, 4, 0).empty());
}

// The reduced picture carries exactly the colours the full-size conversion and mosaic give: every
// cell is the mean of its converted pixels, the outer cells cut at the frame edge included.
TEST(PixelConversionTests, CellAveragesEqualTheConvertedAndPixelatedFrame) {
  struct Case {
    uint32_t format;
    int width, height, cell;
    double centerX, centerY;
  };
  // At width 720 and cell 88 the borders run from 360 - 4 × 88 = 8 to 712, which leaves cut cells
  // of 8 pixels at both sides. The odd sizes add chroma pairs that cover one pixel, and the cell
  // of 1 reduces the test to plain conversion.
  const Case cases[] = {
      {kPixelFormat420f, 720, 528, 88, 360, 264}, {kPixelFormat420v, 720, 528, 88, 360, 264},
      {kPixelFormat420f, 37, 23, 5, 18.5, 11.5},  {kPixelFormatBGRA, 64, 48, 7, 32, 24},
      {kPixelFormat420f, 9, 7, 1, 4.5, 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fourCharCodeString(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto frame = noiseFrame(c.format, c.width, c.height);
    auto full = PixelBuffer::create(kPixelFormatBGRA, c.width, c.height);
    ASSERT_EQ(convertToBGRA(*frame, *full), ConversionStatus::ok);
    PixelBufferLock lock(*full, PixelBuffer::LockMode::readWrite);
    pixelateBGRA(full->baseAddressOfPlane(0), full->bytesPerRowOfPlane(0), c.width, c.height, c.cell, c.centerX, c.centerY);

    // The same cell size and centre as in the mosaic call, or the two pictures would be averaged
    // over different grids.
    const auto columns = mosaicCellEdges(c.width, c.cell, c.centerX), rows = mosaicCellEdges(c.height, c.cell, c.centerY);
    // A list of n + 1 edges bounds n cells, so the reduced row holds one BGRA pixel fewer than
    // there are edges.
    const size_t stride = 4 * (columns.size() - 1);
    std::vector<uint8_t> cells(stride * (rows.size() - 1));
    ASSERT_EQ(averageCellsToBGRA(*frame, columns, rows, cells.data(), stride), ConversionStatus::ok);
    EXPECT_FALSE(frame->isLocked());
    // Equality is exact, with no tolerance. In noise many pixels clamp during conversion, so
    // averaging the Y'CbCr samples first and converting the mean would give other colours.
    // Differences are counted because the largest case compares about 1.5 million bytes, too many
    // for one message each.
    int mismatches = 0;
    for (size_t j = 0; j + 1 < rows.size(); ++j)
      for (size_t i = 0; i + 1 < columns.size(); ++i)
        for (int y = rows[j]; y < rows[j + 1]; ++y)
          for (int x = columns[i]; x < columns[i + 1]; ++x)
            for (int k = 0; k < 4; ++k)
              mismatches += full->baseAddressOfPlane(0)[y * full->bytesPerRowOfPlane(0) + 4 * x + k] != cells[j * stride + 4 * i + k];
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(PixelConversionTests, CellAveragesRefuseEdgesThatDoNotSpanTheFrame) {
  auto frame = noiseFrame(kPixelFormat420f, 8, 4);
  std::vector<uint8_t> out(4 * 8 * 4);
  const std::vector<int> rows{0, 2, 4};
  // In turn: ends before the frame's width of 8, starts after 0, contains an empty cell, runs
  // backwards, and bounds no cell at all. The rows are valid, so each refusal is due to the
  // columns.
  const std::vector<int> bad[] = {{0, 4}, {1, 8}, {0, 4, 4, 8}, {0, 5, 3, 8}, {0}};
  for (const auto& columns : bad) EXPECT_EQ(averageCellsToBGRA(*frame, columns, rows, out.data(), 32), ConversionStatus::sizeMismatch);
  // One cell over the whole 8 × 4 frame is accepted, which shows that large cells as such are no
  // reason to refuse.
  EXPECT_EQ(averageCellsToBGRA(*PixelBuffer::create(kPixelFormat420f, 8, 4), {0, 8}, {0, 4}, out.data(), 32), ConversionStatus::ok);
  EXPECT_FALSE(frame->isLocked());
}

// A smooth picture (each sample a gentle ramp across and down), on which a texel sampled under its
// centre and the mean of the pixels it covers differ by a level or two at most.
std::shared_ptr<PixelBuffer> rampFrame(uint32_t format, int width, int height) {
  auto frame = PixelBuffer::create(format, width, height);
  PixelBufferLock lock(*frame, PixelBuffer::LockMode::readWrite);
  for (size_t plane = 0; plane < frame->planeCount(); ++plane) {
    const int channels = format == kPixelFormatBGRA ? 4 : (plane == 0 ? 1 : 2);
    // Positions are taken relative to the plane's own size, so the smaller chroma plane carries
    // the same ramp over the same picture area.
    const int planeWidth = frame->widthOfPlane(plane), planeHeight = frame->heightOfPlane(plane);
    for (int row = 0; row < planeHeight; ++row)
      for (int x = 0; x < planeWidth; ++x)
        for (int k = 0; k < channels; ++k) {
          // Per channel a different direction, so swapped channels or a mirrored axis show.
          const double u = static_cast<double>(x) / planeWidth, v = static_cast<double>(row) / planeHeight;
          // Even channels rise from 40 towards 210 and odd ones fall from 220 towards 60, so the
          // values fit a byte without wrapping.
          const double value = k % 2 == 0 ? 40 + 170 * (0.7 * u + 0.3 * v) : 220 - 160 * (0.2 * u + 0.8 * v);
          frame->baseAddressOfPlane(plane)[row * frame->bytesPerRowOfPlane(plane) + channels * x + k] =
              static_cast<uint8_t>(value);
        }
  }
  return frame;
}

TEST(PixelConversionTests, NearestSampledPictureMatchesTheBoxMeansOfASmoothFrame) {
  struct Case {
    uint32_t format;
    int width, height, outWidth, outHeight;
  };
  // Covers mild and strong reduction, an output as large as the frame, where each texel has its
  // own pixel, and a single texel for the whole picture.
  const Case cases[] = {
      {kPixelFormat420f, 720, 528, 640, 470}, {kPixelFormat420v, 1280, 720, 321, 181},
      {kPixelFormat420f, 37, 23, 37, 23},     {kPixelFormat420f, 37, 23, 5, 3},
      {kPixelFormatBGRA, 64, 48, 29, 17},     {kPixelFormat420f, 9, 7, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fourCharCodeString(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight));
    auto frame = rampFrame(c.format, c.width, c.height);
    const size_t stride = 4 * static_cast<size_t>(c.outWidth) + 8;  // a padded row, as pooled buffers have
    std::vector<uint8_t> reference(stride * c.outHeight), sampled(stride * c.outHeight);
    // The reference splits the frame into as many even cells as there are texels, so texel (x, y)
    // is compared with the mean of the pixels it covers.
    ASSERT_EQ(averageCellsToBGRA(*frame, evenCellEdges(c.width, c.outWidth), evenCellEdges(c.height, c.outHeight),
                                 reference.data(), stride),
              ConversionStatus::ok);
    ASSERT_EQ(sampleNearestToBGRA(*frame, c.outWidth, c.outHeight, sampled.data(), stride), ConversionStatus::ok);
    EXPECT_FALSE(frame->isLocked());
    // A ramp of 170 levels over the picture moves 170 / outWidth levels a texel; half a texel of
    // offset between the centre pixel and the mean, plus chroma shared by two pixels, stays within this.
    const int tolerance = 3 + 170 / std::min(c.outWidth, c.outHeight) / 2;
    int worst = 0;
    // Compares the visible bytes alone; the 8 bytes of padding at the end of each row are left
    // out.
    for (int y = 0; y < c.outHeight; ++y)
      for (int x = 0; x < c.outWidth; ++x)
        for (int k = 0; k < 4; ++k)
          worst = std::max(worst, std::abs(sampled[y * stride + 4 * x + k] - reference[y * stride + 4 * x + k]));
    EXPECT_LE(worst, tolerance);
  }
}

TEST(PixelConversionTests, NearestSamplingRefusesAPictureLargerThanTheFrameOrEmpty) {
  auto frame = noiseFrame(kPixelFormat420f, 8, 4);
  // Holds 9 × 5 pixels at a stride of 36, room for the largest picture asked for below, even
  // though those requests are refused before any result is expected.
  std::vector<uint8_t> out(4 * 9 * 5);
  EXPECT_EQ(sampleNearestToBGRA(*frame, 9, 4, out.data(), 36), ConversionStatus::sizeMismatch);
  EXPECT_EQ(sampleNearestToBGRA(*frame, 8, 5, out.data(), 36), ConversionStatus::sizeMismatch);
  EXPECT_EQ(sampleNearestToBGRA(*frame, 0, 4, out.data(), 36), ConversionStatus::sizeMismatch);
  // The frame's own size is the largest accepted, and a stride of 36 for rows of 32 bytes is
  // allowed.
  EXPECT_EQ(sampleNearestToBGRA(*PixelBuffer::create(kPixelFormat420f, 8, 4), 8, 4, out.data(), 36), ConversionStatus::ok);
  EXPECT_FALSE(frame->isLocked());
}

}  // namespace
}  // namespace kanvel::platform
