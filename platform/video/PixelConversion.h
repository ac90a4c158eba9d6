#pragma once

#include "platform/video/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel conversions between the buffer formats of this layer. Y'CbCr uses the ITU-R BT.601 matrix,
// which is what cameras deliver and what the trackers were tuned on; '420f' is full range (Y' and
// CbCr over 0..255), '420v' video range (Y' 16..235, CbCr 16..240).
namespace kanvel::platform {

enum class YCbCrRange { full, video };

// The matrix a Y'CbCr source was made with: cameras and SD video use BT.601, HD video often BT.709.
enum class YCbCrMatrix { bt601, bt709, bt2020 };

// A Y'CbCr 4:2:0 picture as a decoder hands it over: planar (I420, Cb and Cr planes of their own) or
// bi-planar (NV12: `cb` holds the Cb,Cr pairs and `cr` is null).
struct YCbCr420Planes {
  const uint8_t* luma = nullptr;
  size_t lumaBytesPerRow = 0;
  const uint8_t* cb = nullptr;
  size_t cbBytesPerRow = 0;
  const uint8_t* cr = nullptr;
  size_t crBytesPerRow = 0;
};

enum class ConversionStatus { ok, unsupportedFormat, sizeMismatch };

// Y'CbCr 4:2:0 bi-planar to BGRA with alpha 255, on raw planes. Odd widths and heights are allowed:
// the chroma plane then holds ceil(w/2) × ceil(h/2) pairs.
void convertNV12ToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                       uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, YCbCrRange range);

// BGRA to Y'CbCr 4:2:0 bi-planar; each chroma pair is the mean of its (up to) four pixels.
void convertBGRAToNV12(const uint8_t* bgra, size_t bgraBytesPerRow, uint8_t* luma, size_t lumaBytesPerRow,
                       uint8_t* chroma, size_t chromaBytesPerRow, int width, int height, YCbCrRange range);

// Any 4:2:0 source into a '420f' buffer of its size (BT.601, full range, what the trackers take),
// locked for the call: a plain copy of a source that already is that; a BT.601 source only has its
// planes interleaved and, from video range, stretched to full; other matrices go by way of BGRA.
ConversionStatus convertYCbCr420ToFullRange601(const YCbCr420Planes& source, YCbCrMatrix matrix, YCbCrRange range,
                                               PixelBuffer& destination);

// Buffer forms: the source's format picks the range; both buffers must have the same size. The
// buffers are locked for the call (the source read-only).
ConversionStatus convertToBGRA(const PixelBuffer& source, PixelBuffer& destination);
ConversionStatus convertBGRAToYCbCr(const PixelBuffer& source, PixelBuffer& destination);

// Mirrors a BGRA image left to right in place.
void flipHorizontalBGRA(uint8_t* bgra, size_t bytesPerRow, int width, int height);

// Pixelates a BGRA image in place with square cells of `cellSize` pixels whose grid has a cell corner
// at (centerX, centerY); every cell takes the mean colour of its pixels.
void pixelateBGRA(uint8_t* bgra, size_t bytesPerRow, int width, int height, int cellSize, double centerX,
                  double centerY);

// Cell edges along one axis of `size` pixels, from 0 to `size`: the mosaic's square cells of
// `cellSize` with a corner at `center` (the outer cells cut at the image edge, as pixelateBGRA cuts
// them), or `cells` even spans for a box reduction. A cell size of 1 or less gives one cell a pixel.
std::vector<int> mosaicCellEdges(int size, int cellSize, double center);
std::vector<int> evenCellEdges(int size, int cells);

// One BGRA texel per cell of the grid the edges draw over the source: the rounded mean of the
// source's BGRA pixels in [columnEdges[i], columnEdges[i+1]) × [rowEdges[j], rowEdges[j+1]), the
// Y'CbCr source converted as convertToBGRA converts it. The source is read row by row, so no
// full-size picture is made. `out` holds (columnEdges.size() - 1) texels a row. The edges must
// rise strictly from 0 to the source's width and height.
ConversionStatus averageCellsToBGRA(const PixelBuffer& source, const std::vector<int>& columnEdges,
                                    const std::vector<int>& rowEdges, uint8_t* out, size_t outBytesPerRow);

// The source scaled to `outWidth` × `outHeight` BGRA texels by nearest sampling: each texel is the
// source pixel under its centre, converted as convertToBGRA converts it. For a preview no larger
// than the frame, where a box mean per texel costs more than converting the whole frame. The output
// must be 1 × 1 or more and no larger than the source.
ConversionStatus sampleNearestToBGRA(const PixelBuffer& source, int outWidth, int outHeight, uint8_t* out,
                                     size_t outBytesPerRow);

}  // namespace kanvel::platform
