// The camera preview's work for one sample-clip frame (720 × 528, NV12 full range) shown in a
// 640 × 470 picture: the former road (the whole frame converted, pixelated in place and copied into
// fresh bytes for a frame-sized texture) against the cell means of the mosaic and a texture of the
// picture's own size, by box means (the former way) and by nearest sampling. The renderer's upload
// and scaling come on top of the former road only in proportion to its texture's size, and are not
// measured here.

#include "platform/video/PixelConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace kanvel::platform;

constexpr int kWidth = 720, kHeight = 528;
constexpr double kPictureWidth = 640, kPictureHeight = 470;

std::shared_ptr<PixelBuffer> sampleSizedFrame() {
  auto frame = PixelBuffer::create(kPixelFormat420f, kWidth, kHeight);
  PixelBufferLock lock(*frame, PixelBuffer::LockMode::readWrite);
  for (size_t plane = 0; plane < 2; ++plane)
    for (int row = 0; row < frame->heightOfPlane(plane); ++row)
      for (size_t i = 0; i < frame->bytesPerRowOfPlane(plane); ++i)
        frame->baseAddressOfPlane(plane)[row * frame->bytesPerRowOfPlane(plane) + i] = static_cast<uint8_t>(i * 7 + row * 3);
  return frame;
}

// The preview's cell: a sixth of the picture's shorter side, in frame pixels.
int mosaicCell() { return static_cast<int>(std::lround(kPictureHeight / 6 / (kPictureWidth / kWidth))); }

void BM_PreviewFormerFullFrameMosaic(benchmark::State& state) {
  auto frame = sampleSizedFrame();
  auto bgra = PixelBuffer::create(kPixelFormatBGRA, kWidth, kHeight);
  const int cell = mosaicCell();
  for (auto _ : state) {
    convertToBGRA(*frame, *bgra);
    PixelBufferLock lock(*bgra, PixelBuffer::LockMode::readWrite);
    pixelateBGRA(bgra->baseAddressOfPlane(0), bgra->bytesPerRowOfPlane(0), kWidth, kHeight, cell, kWidth / 2.0, kHeight / 2.0);
    const size_t bytes = bgra->bytesPerRowOfPlane(0) * kHeight;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memcpy(copy.get(), bgra->baseAddressOfPlane(0), bytes);
    benchmark::DoNotOptimize(copy.get());
  }
}

void BM_PreviewMosaicCells(benchmark::State& state) {
  auto frame = sampleSizedFrame();
  const int cell = mosaicCell();
  for (auto _ : state) {
    const auto columns = mosaicCellEdges(kWidth, cell, kWidth / 2.0), rows = mosaicCellEdges(kHeight, cell, kHeight / 2.0);
    std::vector<uint8_t> colours(4 * (columns.size() - 1) * (rows.size() - 1));
    averageCellsToBGRA(*frame, columns, rows, colours.data(), 4 * (columns.size() - 1));
    benchmark::DoNotOptimize(colours.data());
  }
}

void BM_PreviewFormerFullFrameTexture(benchmark::State& state) {
  auto frame = sampleSizedFrame();
  auto bgra = PixelBuffer::create(kPixelFormatBGRA, kWidth, kHeight);
  for (auto _ : state) {
    convertToBGRA(*frame, *bgra);
    PixelBufferLock lock(*bgra, PixelBuffer::LockMode::readOnly);
    const size_t bytes = bgra->bytesPerRowOfPlane(0) * kHeight;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memcpy(copy.get(), bgra->baseAddressOfPlane(0), bytes);
    benchmark::DoNotOptimize(copy.get());
  }
}

void BM_PreviewPictureSizedTexture(benchmark::State& state) {
  auto frame = sampleSizedFrame();
  const int width = static_cast<int>(kPictureWidth), height = static_cast<int>(kPictureHeight);
  auto texture = PixelBuffer::create(kPixelFormatBGRA, width, height);
  for (auto _ : state) {
    PixelBufferLock lock(*texture, PixelBuffer::LockMode::readWrite);
    averageCellsToBGRA(*frame, evenCellEdges(kWidth, width), evenCellEdges(kHeight, height), texture->baseAddressOfPlane(0),
                       texture->bytesPerRowOfPlane(0));
    benchmark::DoNotOptimize(texture->baseAddressOfPlane(0));
  }
}

void BM_PreviewPictureSizedNearest(benchmark::State& state) {
  auto frame = sampleSizedFrame();
  const int width = static_cast<int>(kPictureWidth), height = static_cast<int>(kPictureHeight);
  auto texture = PixelBuffer::create(kPixelFormatBGRA, width, height);
  for (auto _ : state) {
    PixelBufferLock lock(*texture, PixelBuffer::LockMode::readWrite);
    sampleNearestToBGRA(*frame, width, height, texture->baseAddressOfPlane(0), texture->bytesPerRowOfPlane(0));
    benchmark::DoNotOptimize(texture->baseAddressOfPlane(0));
  }
}

}  // namespace

BENCHMARK(BM_PreviewFormerFullFrameMosaic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewMosaicCells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewFormerFullFrameTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPictureSizedTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPictureSizedNearest)->Unit(benchmark::kMicrosecond);
