/*
 * Measures the platform's NV12 to BGRA conversion against a plain floating-point loop, on one
 * synthetic 1280 × 720 frame. Both cases write into the frame's own BGRA buffer and end in the
 * same report, so their rows can be set side by side. Argument 1 selects full range and 0 video
 * range.
 */
#include "platform/video/PixelConversion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Chroma holds one Cb/Cr pair for each 2 × 2 block of pixels, hence half the bytes of luma:
// 460,800 against 921,600.
struct Frame {
  std::vector<uint8_t> luma = std::vector<uint8_t>(kWidth * kHeight);
  std::vector<uint8_t> chroma = std::vector<uint8_t>(kWidth * kHeight / 2);
  std::vector<uint8_t> bgra = std::vector<uint8_t>(kWidth * kHeight * 4);
  Frame() {
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(i * 13);
  }
};

// The obvious per-pixel loop in floating point, the baseline the fixed-point rows are measured against.
void scalarReference(const Frame& f, uint8_t* out, bool fullRange) {
  // Video-range luma runs from 16 to 235 and chroma spans 224 steps around 128, so both are
  // stretched: luma 235 becomes 255/219 × 219 = 255, and 16 becomes 0.
  const double ys = fullRange ? 1.0 : 255.0 / 219.0, yo = fullRange ? 0.0 : 16.0;
  const double cs = fullRange ? 1.0 : 255.0 / 224.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double l = ys * (f.luma[y * kWidth + x] - yo);
      // Integer halving makes neighbours share a pair: x = 4 and x = 5 both read bytes 4 and 5 of
      // the chroma row.
      const double cb = cs * (f.chroma[(y / 2) * kWidth + (x / 2) * 2] - 128.0);
      const double cr = cs * (f.chroma[(y / 2) * kWidth + (x / 2) * 2 + 1] - 128.0);
      uint8_t* px = out + 4 * (y * kWidth + x);
      // The sum can leave the byte range and a bare cast would wrap: l = 255 with cb = 127 gives
      // 480, which is clamped to 255.
      px[0] = static_cast<uint8_t>(std::clamp(std::lround(l + 1.772 * cb), 0L, 255L));
      px[1] = static_cast<uint8_t>(std::clamp(std::lround(l - 0.344136 * cb - 0.714136 * cr), 0L, 255L));
      px[2] = static_cast<uint8_t>(std::clamp(std::lround(l + 1.402 * cr), 0L, 255L));
      px[3] = 255;
    }
  }
}

// For 100 iterations this counts 92,160,000 pixels; had they taken 0.05 s, the counter would show
// 0.05 / 0.09216, about 0.54 ns.
void reportPerPixel(benchmark::State& state) {
  const double pixels = static_cast<double>(state.iterations()) * kWidth * kHeight;
  state.SetItemsProcessed(static_cast<int64_t>(pixels));
  // An inverted rate over giga-pixels reads directly as nanoseconds per pixel.
  state.counters["ns_per_pixel"] = benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NV12ToBGRA(benchmark::State& state) {
  Frame frame;
  const auto range = state.range(0) ? kanvel::platform::YCbCrRange::full : kanvel::platform::YCbCrRange::video;
  for (auto _ : state) {
    // The chroma stride equals the width, since a row holds half as many pairs of two bytes each.
    kanvel::platform::convertNV12ToBGRA(frame.luma.data(), kWidth, frame.chroma.data(), kWidth, frame.bgra.data(),
                                        kWidth * 4, kWidth, kHeight, range);
    benchmark::DoNotOptimize(frame.bgra.data());
    benchmark::ClobberMemory();
  }
  reportPerPixel(state);
}

void BM_NV12ToBGRAScalarReference(benchmark::State& state) {
  Frame frame;
  for (auto _ : state) {
    scalarReference(frame, frame.bgra.data(), state.range(0) != 0);
    benchmark::DoNotOptimize(frame.bgra.data());
    benchmark::ClobberMemory();
  }
  reportPerPixel(state);
}

}  // namespace

BENCHMARK(BM_NV12ToBGRA)->ArgName("fullRange")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NV12ToBGRAScalarReference)->ArgName("fullRange")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
