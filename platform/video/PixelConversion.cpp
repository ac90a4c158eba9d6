/*
 * Converts pictures between bi-planar 4:2:0 and BGRA, edits BGRA in place and reduces pictures to
 * smaller BGRA grids. The functions that take buffers check format and size first, then lock, and
 * only then ask for plane addresses, which are null on an unlocked buffer. They pass these to
 * routines that work on bare pointers and strides and do not check the pointers. The two reducing
 * functions turn a 4:2:0 source into BGRA one row at a time in a scratch row. No state outlives a
 * call.
 */
#include "platform/video/PixelConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

namespace kanvel::platform {

namespace {

// BT.601 in libyuv's tables: "JPEG" is its full-range form, "I601" the video-range one. libyuv's
// "ARGB" is the little-endian word, BGRA in memory; its NV12 has Cb before Cr, as '420f' does.
const libyuv::YuvConstants& constantsFor(YCbCrRange range) {
  return range == YCbCrRange::full ? libyuv::kYuvJPEGConstants : libyuv::kYuvI601Constants;
}

// Whole rows in the vector code libyuv picks for the processor; a row at a time where the callers
// take rows, with the chroma row that belongs to it.
void convertRows(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                 uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, YCbCrRange range) {
  libyuv::NV12ToARGBMatrix(luma, static_cast<int>(lumaBytesPerRow), chroma, static_cast<int>(chromaBytesPerRow), bgra,
                           static_cast<int>(bgraBytesPerRow), &constantsFor(range), width, height);
}

void convertRow(const uint8_t* luma, const uint8_t* chroma, uint8_t* out, int width, YCbCrRange range) {
  // With a height of 1 no second row is ever reached, so zero strides are enough.
  convertRows(luma, 0, chroma, 0, out, 0, width, 1, range);
}

// Any format other than '420f' comes out as video range, so callers establish that the format is
// Y'CbCr first.
YCbCrRange rangeOf(uint32_t format) { return format == kPixelFormat420f ? YCbCrRange::full : YCbCrRange::video; }

// Rounds to nearest before clamping. The clamp matters for saturated colours: full-range Cb of
// pure blue comes to about 128 + 127.5, which could round to 256 and wrap to 0 in a byte.
uint8_t toByte(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

bool isYCbCr(uint32_t format) { return format == kPixelFormat420f || format == kPixelFormat420v; }

// Video range stretched to full: Y' 16..235 and CbCr 16..240 over 0..255, the ends clamped. In
// 8.8 fixed point (255/219 is 298/256, 255/224 is 291/256, within a level of the exact value), so
// that GCC vectorises the loops: a table lookup a byte would cost three times as much.
inline uint8_t stretchedLuma(int v) { return static_cast<uint8_t>(std::clamp(((v - 16) * 298 + 128) >> 8, 0, 255)); }
// Works on the distance from 128, so neutral chroma stays exactly 128. The shift rounds down for
// negative values too: 240 gives 127 + 128 = 255, and 16 gives -127 + 128 = 1.
inline uint8_t stretchedChroma(int v) {
  return static_cast<uint8_t>(std::clamp((((v - 128) * 291 + 128) >> 8) + 128, 0, 255));
}

// The __restrict qualifiers promise that the rows do not overlap, which spares the vectorised loop
// an overlap check. Callers must keep that promise.
void stretchLumaRow(const uint8_t* __restrict in, uint8_t* __restrict out, int count) {
  for (int i = 0; i < count; ++i) out[i] = stretchedLuma(in[i]);
}

// Here `count` is in bytes, not pairs. Cb and Cr share one curve, so an interleaved row can be
// treated as a flat run of bytes.
void stretchChromaRow(const uint8_t* __restrict in, uint8_t* __restrict out, int count) {
  for (int i = 0; i < count; ++i) out[i] = stretchedChroma(in[i]);
}

// Cb and Cr rows interleaved into pairs and stretched.
void stretchChromaRows(const uint8_t* __restrict cb, const uint8_t* __restrict cr, uint8_t* __restrict out, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    out[2 * i] = stretchedChroma(cb[i]);
    out[2 * i + 1] = stretchedChroma(cr[i]);
  }
}

const libyuv::YuvConstants& constantsFor(YCbCrMatrix matrix, YCbCrRange range) {
  const bool full = range == YCbCrRange::full;
  switch (matrix) {
    // Leaves the switch for the one-argument overload below, which holds the BT.601 tables.
    case YCbCrMatrix::bt601: break;
    // In libyuv's naming F709 and V2020 are the full-range tables, H709 and 2020 the video-range
    // ones.
    case YCbCrMatrix::bt709: return full ? libyuv::kYuvF709Constants : libyuv::kYuvH709Constants;
    case YCbCrMatrix::bt2020: return full ? libyuv::kYuvV2020Constants : libyuv::kYuv2020Constants;
  }
  return constantsFor(range);
}

// A BT.601 source: copied, interleaved, or stretched from video range on the way.
void copyAs601(const YCbCr420Planes& in, YCbCrRange range, uint8_t* luma, size_t lumaBytesPerRow, uint8_t* chroma,
               size_t chromaBytesPerRow, int width, int height) {
  const int pairs = (width + 1) / 2, chromaRows = (height + 1) / 2;
  const bool planar = in.cr != nullptr;
  // Full-range BT.601 already has the values the destination wants, so the bytes are moved
  // unchanged and only the chroma arrangement may differ.
  if (range == YCbCrRange::full) {
    libyuv::CopyPlane(in.luma, static_cast<int>(in.lumaBytesPerRow), luma, static_cast<int>(lumaBytesPerRow), width, height);
    if (planar) {
      libyuv::MergeUVPlane(in.cb, static_cast<int>(in.cbBytesPerRow), in.cr, static_cast<int>(in.crBytesPerRow), chroma,
                           static_cast<int>(chromaBytesPerRow), pairs, chromaRows);
    } else {
      // CopyPlane takes its width in bytes, so a pair counts twice; MergeUVPlane above takes it in
      // pairs.
      libyuv::CopyPlane(in.cb, static_cast<int>(in.cbBytesPerRow), chroma, static_cast<int>(chromaBytesPerRow), 2 * pairs, chromaRows);
    }
    return;
  }
  // Rows are addressed through both strides, since source and destination may pad their rows
  // differently.
  for (int y = 0; y < height; ++y) stretchLumaRow(in.luma + y * in.lumaBytesPerRow, luma + y * lumaBytesPerRow, width);
  for (int y = 0; y < chromaRows; ++y) {
    uint8_t* out = chroma + y * chromaBytesPerRow;
    if (planar) stretchChromaRows(in.cb + y * in.cbBytesPerRow, in.cr + y * in.crBytesPerRow, out, pairs);
    else stretchChromaRow(in.cb + y * in.cbBytesPerRow, out, 2 * pairs);
  }
}

}  // namespace

void convertNV12ToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                       uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, YCbCrRange range) {
  convertRows(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, bgra, bgraBytesPerRow, width, height, range);
}

// Makes two passes over the image, one for a luma value per pixel and one for a chroma pair per 2
// × 2 block. Both work in floating point and round once, at the store.
void convertBGRAToNV12(const uint8_t* bgra, size_t bgraBytesPerRow, uint8_t* luma, size_t lumaBytesPerRow,
                       uint8_t* chroma, size_t chromaBytesPerRow, int width, int height, YCbCrRange range) {
  const bool full = range == YCbCrRange::full;
  // For video range the 0..255 scale shrinks to 219 steps above 16, so white lands on 16 + 219 =
  // 235. Chroma shrinks to 224 steps centred on 128.
  const double lumaScale = full ? 1.0 : 219.0 / 255.0;
  const double lumaOffset = full ? 0.0 : 16.0;
  const double chromaScale = full ? 1.0 : 224.0 / 255.0;
  // Index 2 is red and index 0 blue, following BGRA memory order. The weights add up to 1, so a
  // grey pixel keeps its level as luma and gets neutral chroma.
  auto lumaOf = [](const uint8_t* px) { return 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0]; };
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = bgra + static_cast<size_t>(row) * bgraBytesPerRow;
    uint8_t* out = luma + static_cast<size_t>(row) * lumaBytesPerRow;
    for (int x = 0; x < width; ++x) out[x] = toByte(lumaOffset + lumaScale * lumaOf(in + 4 * x));
  }
  for (int row = 0; row < (height + 1) / 2; ++row) {
    uint8_t* out = chroma + static_cast<size_t>(row) * chromaBytesPerRow;
    for (int pair = 0; pair < (width + 1) / 2; ++pair) {
      double sumB = 0, sumR = 0;
      int count = 0;
      for (int dy = 0; dy < 2; ++dy) {
        const int y = 2 * row + dy;
        // At an odd edge the block hangs over the image, and the missing pixels are left out of
        // the mean. In a 3 × 3 image the last pair averages the single pixel (2, 2). The block's
        // first pixel is inside the image, so `count` cannot be 0.
        if (y >= height) continue;
        for (int dx = 0; dx < 2; ++dx) {
          const int x = 2 * pair + dx;
          if (x >= width) continue;
          const uint8_t* px = bgra + static_cast<size_t>(y) * bgraBytesPerRow + 4 * static_cast<size_t>(x);
          const double yValue = lumaOf(px);
          // The divisors are 2 × (1 - 0.114) and 2 × (1 - 0.299), which bring both colour
          // differences into -127.5..127.5.
          sumB += (px[0] - yValue) / 1.772;
          sumR += (px[2] - yValue) / 1.402;
          ++count;
        }
      }
      out[2 * pair] = toByte(128.0 + chromaScale * sumB / count);
      out[2 * pair + 1] = toByte(128.0 + chromaScale * sumR / count);
    }
  }
}

ConversionStatus convertYCbCr420ToFullRange601(const YCbCr420Planes& source, YCbCrMatrix matrix, YCbCrRange range,
                                               PixelBuffer& destination) {
  if (destination.pixelFormat() != kPixelFormat420f) return ConversionStatus::unsupportedFormat;
  // A null `cr` is not an error: it marks a bi-planar source.
  if (source.luma == nullptr || source.cb == nullptr) return ConversionStatus::sizeMismatch;
  // The source planes carry no dimensions, so the destination's size decides how much is read. The
  // caller must supply planes that cover it, with chroma rounded up for odd sizes.
  const int width = destination.width(), height = destination.height();
  PixelBufferLock lock(destination, PixelBuffer::LockMode::readWrite);
  uint8_t* luma = destination.baseAddressOfPlane(0);
  uint8_t* chroma = destination.baseAddressOfPlane(1);
  const size_t lumaBytesPerRow = destination.bytesPerRowOfPlane(0), chromaBytesPerRow = destination.bytesPerRowOfPlane(1);
  if (matrix == YCbCrMatrix::bt601) {
    copyAs601(source, range, luma, lumaBytesPerRow, chroma, chromaBytesPerRow, width, height);
    return ConversionStatus::ok;
  }
  // Another matrix: to BGRA with it, then to BT.601 full range.
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  const libyuv::YuvConstants& constants = constantsFor(matrix, range);
  if (source.cr != nullptr) {
    libyuv::I420ToARGBMatrix(source.luma, static_cast<int>(source.lumaBytesPerRow), source.cb,
                             static_cast<int>(source.cbBytesPerRow), source.cr, static_cast<int>(source.crBytesPerRow),
                             bgra.data(), width * 4, &constants, width, height);
  } else {
    libyuv::NV12ToARGBMatrix(source.luma, static_cast<int>(source.lumaBytesPerRow), source.cb,
                             static_cast<int>(source.cbBytesPerRow), bgra.data(), width * 4, &constants, width, height);
  }
  // The source's range was already resolved on the way to BGRA, so this step uses full range even
  // for a video-range source.
  convertBGRAToNV12(bgra.data(), static_cast<size_t>(width) * 4, luma, lumaBytesPerRow, chroma, chromaBytesPerRow, width,
                    height, YCbCrRange::full);
  return ConversionStatus::ok;
}

ConversionStatus convertToBGRA(const PixelBuffer& source, PixelBuffer& destination) {
  if (destination.pixelFormat() != kPixelFormatBGRA) return ConversionStatus::unsupportedFormat;
  if (source.width() != destination.width() || source.height() != destination.height())
    return ConversionStatus::sizeMismatch;
  // Locking changes the buffer's count and so needs a non-const reference; the source's pixels are
  // only read.
  auto& src = const_cast<PixelBuffer&>(source);
  PixelBufferLock sourceLock(src, PixelBuffer::LockMode::readOnly);
  PixelBufferLock destinationLock(destination, PixelBuffer::LockMode::readWrite);
  if (isYCbCr(source.pixelFormat())) {
    convertNV12ToBGRA(src.baseAddressOfPlane(0), src.bytesPerRowOfPlane(0), src.baseAddressOfPlane(1),
                      src.bytesPerRowOfPlane(1), destination.baseAddressOfPlane(0), destination.bytesPerRowOfPlane(0),
                      source.width(), source.height(), rangeOf(source.pixelFormat()));
    return ConversionStatus::ok;
  }
  if (source.pixelFormat() == kPixelFormatBGRA) {
    // Copies just the 4 × width bytes of pixels in a row and leaves the destination's row padding
    // alone.
    for (int row = 0; row < source.height(); ++row) {
      std::copy_n(src.baseAddressOfPlane(0) + row * src.bytesPerRowOfPlane(0), 4 * static_cast<size_t>(source.width()),
                  destination.baseAddressOfPlane(0) + row * destination.bytesPerRowOfPlane(0));
    }
    return ConversionStatus::ok;
  }
  return ConversionStatus::unsupportedFormat;
}

// Formats and sizes are checked before either lock is taken. The destination's format, not the
// source's, selects the range here.
ConversionStatus convertBGRAToYCbCr(const PixelBuffer& source, PixelBuffer& destination) {
  if (source.pixelFormat() != kPixelFormatBGRA || !isYCbCr(destination.pixelFormat()))
    return ConversionStatus::unsupportedFormat;
  if (source.width() != destination.width() || source.height() != destination.height())
    return ConversionStatus::sizeMismatch;
  auto& src = const_cast<PixelBuffer&>(source);
  PixelBufferLock sourceLock(src, PixelBuffer::LockMode::readOnly);
  PixelBufferLock destinationLock(destination, PixelBuffer::LockMode::readWrite);
  convertBGRAToNV12(src.baseAddressOfPlane(0), src.bytesPerRowOfPlane(0), destination.baseAddressOfPlane(0),
                    destination.bytesPerRowOfPlane(0), destination.baseAddressOfPlane(1),
                    destination.bytesPerRowOfPlane(1), source.width(), source.height(),
                    destination.pixelFormat() == kPixelFormat420f ? YCbCrRange::full : YCbCrRange::video);
  return ConversionStatus::ok;
}

// Swaps whole 32-bit pixels, since reversing bytes would also reverse the channels within a pixel.
// Rows must therefore start on 4-byte boundaries.
void flipHorizontalBGRA(uint8_t* bgra, size_t bytesPerRow, int width, int height) {
  for (int row = 0; row < height; ++row) {
    auto* pixels = reinterpret_cast<uint32_t*>(bgra + static_cast<size_t>(row) * bytesPerRow);
    std::reverse(pixels, pixels + width);
  }
}

void pixelateBGRA(uint8_t* bgra, size_t bytesPerRow, int width, int height, int cellSize, double centerX,
                  double centerY) {
  if (cellSize <= 1 || width <= 0 || height <= 0) return;
  // Finds the grid edge at or just before 0, in the range -cellSize + 1 to 0. With cells of 16, a
  // centre at 50 leaves remainder 2 and gives -14, so edges fall at 2, 18, 34 and 50. A negative
  // centre already has a remainder of 0 or less and needs no shift.
  auto firstEdge = [cellSize](double center) {
    const int origin = static_cast<int>(std::lround(center));
    int edge = origin % cellSize;
    return edge > 0 ? edge - cellSize : edge;
  };
  for (int top = firstEdge(centerY); top < height; top += cellSize) {
    // Cuts the cell to the image: -14..2 becomes 0..2. The first edge lies less than one cell
    // before 0, so at least one row remains and the division below never meets a zero count.
    const int y0 = std::max(top, 0), y1 = std::min(top + cellSize, height);
    for (int left = firstEdge(centerX); left < width; left += cellSize) {
      const int x0 = std::max(left, 0), x1 = std::min(left + cellSize, width);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* px = bgra + static_cast<size_t>(y) * bytesPerRow + 4 * static_cast<size_t>(x0);
        for (int x = x0; x < x1; ++x, px += 4)
          for (int c = 0; c < 4; ++c) sum[c] += px[c];
      }
      const uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
      uint8_t mean[4];
      // Adding half the count rounds to nearest, halves upward: a sum of 7 over 2 pixels gives 8 /
      // 2 = 4.
      for (int c = 0; c < 4; ++c) mean[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
      // The cell is overwritten only once its sums are complete. Cells do not overlap, so working
      // in place cannot feed an averaged colour into a neighbour.
      for (int y = y0; y < y1; ++y) {
        uint8_t* px = bgra + static_cast<size_t>(y) * bytesPerRow + 4 * static_cast<size_t>(x0);
        for (int x = x0; x < x1; ++x, px += 4) std::copy_n(mean, 4, px);
      }
    }
  }
}

}  // namespace kanvel::platform

namespace kanvel::platform {

// Builds the grid of pixelateBGRA for one axis as a list. A size of 40 with cells of 16 and a
// centre at 50 gives 0, 2, 18, 34, 40: the outer cells are 2 and 6 pixels wide.
std::vector<int> mosaicCellEdges(int size, int cellSize, double center) {
  std::vector<int> edges;
  if (size <= 0) return edges;
  // A step of at least 1 also keeps the remainder below from dividing by zero.
  const int step = std::max(cellSize, 1);
  const int origin = static_cast<int>(std::lround(center));
  int first = origin % step;
  if (first > 0) first -= step;
  edges.push_back(0);
  // Begins one step after the first edge and stops short of `size`, so neither end appears twice,
  // which averageCellsToBGRA would reject.
  for (int edge = first + step; edge < size; edge += step)
    if (edge > 0) edges.push_back(edge);
  edges.push_back(size);
  return edges;
}

std::vector<int> evenCellEdges(int size, int cells) {
  std::vector<int> edges;
  if (size <= 0) return edges;
  // With no more cells than pixels, a span holds at least one pixel and the edges rise strictly.
  cells = std::clamp(cells, 1, size);
  edges.reserve(static_cast<size_t>(cells) + 1);
  // Multiplying before dividing spreads the remainder over the cells: 10 pixels in 3 cells give 0,
  // 3, 6, 10. The product is taken in 64 bits so that it cannot overflow an int.
  for (int i = 0; i <= cells; ++i) edges.push_back(static_cast<int>(static_cast<int64_t>(i) * size / cells));
  return edges;
}

namespace {

// Looks for a neighbouring pair that fails to rise, so {0, 5, 5, 10} is refused. Passing this test
// means that no cell is empty and no column or row lies outside the source.
bool edgesSpan(const std::vector<int>& edges, int size) {
  if (edges.size() < 2 || edges.front() != 0 || edges.back() != size) return false;
  return std::adjacent_find(edges.begin(), edges.end(), std::greater_equal<int>()) == edges.end();
}

// Adds one BGRA row into the running sums of its cells; the row's own partial sums stay in 32 bits
// (a row of 16 million pixels still fits), the cells' totals in 64.
void addRowToCells(const uint8_t* row, const std::vector<int>& columnEdges, uint64_t* sums) {
  const size_t cells = columnEdges.size() - 1;
  for (size_t i = 0; i < cells; ++i) {
    uint32_t b = 0, g = 0, r = 0, a = 0;
    const uint8_t* px = row + 4 * static_cast<size_t>(columnEdges[i]);
    for (int x = columnEdges[i]; x < columnEdges[i + 1]; ++x, px += 4) b += px[0], g += px[1], r += px[2], a += px[3];
    uint64_t* cell = sums + 4 * i;
    cell[0] += b, cell[1] += g, cell[2] += r, cell[3] += a;
  }
}

}  // namespace

ConversionStatus averageCellsToBGRA(const PixelBuffer& source, const std::vector<int>& columnEdges,
                                    const std::vector<int>& rowEdges, uint8_t* out, size_t outBytesPerRow) {
  const uint32_t format = source.pixelFormat();
  if (!isYCbCr(format) && format != kPixelFormatBGRA) return ConversionStatus::unsupportedFormat;
  if (!edgesSpan(columnEdges, source.width()) || !edgesSpan(rowEdges, source.height()))
    return ConversionStatus::sizeMismatch;
  auto& src = const_cast<PixelBuffer&>(source);
  PixelBufferLock sourceLock(src, PixelBuffer::LockMode::readOnly);
  const int width = source.width();
  const size_t cells = columnEdges.size() - 1;
  // Stays empty for a BGRA source, whose rows are read where they lie.
  std::vector<uint8_t> converted(isYCbCr(format) ? 4 * static_cast<size_t>(width) : 0);
  std::vector<uint64_t> sums(4 * cells);
  // For Y'CbCr the returned pointer refers to the one scratch row and holds this row only until
  // the next call, so a row must be summed before another is requested.
  auto sourceRow = [&](int y) -> const uint8_t* {
    if (!isYCbCr(format)) return src.baseAddressOfPlane(0) + static_cast<size_t>(y) * src.bytesPerRowOfPlane(0);
    const uint8_t* luma = src.baseAddressOfPlane(0) + static_cast<size_t>(y) * src.bytesPerRowOfPlane(0);
    // Two luma rows share a chroma row; with a height of 5, row 4 uses chroma row 2, the last of
    // three.
    const uint8_t* chroma = src.baseAddressOfPlane(1) + static_cast<size_t>(y / 2) * src.bytesPerRowOfPlane(1);
    convertRow(luma, chroma, converted.data(), width, rangeOf(format));
    return converted.data();
  };
  for (size_t j = 0; j + 1 < rowEdges.size(); ++j) {
    // The sums cover one band of rows at a time and must start from zero for the next.
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = rowEdges[j]; y < rowEdges[j + 1]; ++y) addRowToCells(sourceRow(y), columnEdges, sums.data());
    const uint64_t height = static_cast<uint64_t>(rowEdges[j + 1] - rowEdges[j]);
    uint8_t* texel = out + j * outBytesPerRow;
    for (size_t i = 0; i < cells; ++i, texel += 4) {
      // (sum + count/2) / count rounded down, by a reciprocal: a division a channel costs more than
      // the conversion when the cells are a pixel or two. The quotient is an integer or at least
      // 1/count from one, far beyond the product's error, which the small addend covers at integers.
      const uint64_t count = height * static_cast<uint64_t>(columnEdges[i + 1] - columnEdges[i]);
      // Three pixels summing to 8 give 9 × (1/3). A product just short of 3 would be cut to 2
      // without the addend.
      const double reciprocal = 1.0 / static_cast<double>(count);
      for (int c = 0; c < 4; ++c)
        texel[c] = static_cast<uint8_t>(static_cast<double>(sums[4 * i + c] + count / 2) * reciprocal + 1e-9);
    }
  }
  return ConversionStatus::ok;
}

namespace {

// The source index under the centre of each of `count` output cells over `size` source pixels.
std::vector<int> nearestIndices(int size, int count) {
  // In integers, the centre of cell i is (2i + 1) × size / (2 × count). Ten pixels sampled to 4
  // give 1, 3, 6, 8; equal sizes give i itself, and the last index stays below `size`.
  std::vector<int> indices(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    indices[static_cast<size_t>(i)] = static_cast<int>((2 * static_cast<int64_t>(i) + 1) * size / (2 * static_cast<int64_t>(count)));
  return indices;
}

// Picks the sampled texels out of a converted row, four bytes at a time.
void gatherTexels(const uint8_t* __restrict row, const int* __restrict columns, uint8_t* __restrict out, int width) {
  // Copying by memcpy moves a pixel as one unit without requiring the pointers to be aligned.
  for (int i = 0; i < width; ++i) std::memcpy(out + 4 * i, row + 4 * static_cast<size_t>(columns[i]), 4);
}

}  // namespace

ConversionStatus sampleNearestToBGRA(const PixelBuffer& source, int outWidth, int outHeight, uint8_t* out,
                                     size_t outBytesPerRow) {
  const uint32_t format = source.pixelFormat();
  if (!isYCbCr(format) && format != kPixelFormatBGRA) return ConversionStatus::unsupportedFormat;
  // Besides refusing empty output, which would divide by zero in nearestIndices, this rules out
  // enlargement.
  if (outWidth < 1 || outHeight < 1 || outWidth > source.width() || outHeight > source.height())
    return ConversionStatus::sizeMismatch;
  auto& src = const_cast<PixelBuffer&>(source);
  PixelBufferLock sourceLock(src, PixelBuffer::LockMode::readOnly);
  const std::vector<int> columns = nearestIndices(source.width(), outWidth);
  const std::vector<int> rows = nearestIndices(source.height(), outHeight);
  const uint8_t* plane0 = src.baseAddressOfPlane(0);
  const size_t stride0 = src.bytesPerRowOfPlane(0);
  // A sampled row is converted whole by the vector code and then picked from: converting only the
  // sampled pixels one by one costs more than the row, for the sizes a preview has.
  std::vector<uint8_t> converted(isYCbCr(format) ? 4 * static_cast<size_t>(source.width()) : 0);
  // As the output is no taller than the source, successive row indices differ by at least one, and
  // no source row is converted twice.
  for (int j = 0; j < outHeight; ++j) {
    const int y = rows[static_cast<size_t>(j)];
    const uint8_t* sourceRow = plane0 + static_cast<size_t>(y) * stride0;
    if (isYCbCr(format)) {
      const uint8_t* chromaRow = src.baseAddressOfPlane(1) + static_cast<size_t>(y / 2) * src.bytesPerRowOfPlane(1);
      convertRow(sourceRow, chromaRow, converted.data(), source.width(), rangeOf(format));
      sourceRow = converted.data();
    }
    // The column list is the same for all rows, so it is computed once above. Bytes of an output
    // row past 4 × outWidth are left untouched.
    gatherTexels(sourceRow, columns.data(), out + static_cast<size_t>(j) * outBytesPerRow, outWidth);
  }
  return ConversionStatus::ok;
}

}  // namespace kanvel::platform
