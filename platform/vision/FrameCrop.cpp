#include "platform/vision/FrameCrop.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kanvel::platform::vision {

namespace {

struct Rgb {
  float r, g, b;
};

// BT.601, the conversion of standard-definition cameras and of most webcams' YUV modes.
Rgb toRgb(float y, float cb, float cr, bool videoRange) {
  if (videoRange) {
    y = (y - 16) * (255.0f / 219), cb = (cb - 128) * (255.0f / 224), cr = (cr - 128) * (255.0f / 224);
  } else {
    cb -= 128, cr -= 128;
  }
  return {y + 1.402f * cr, y - 0.344136f * cb - 0.714136f * cr, y + 1.772f * cb};
}

}  // namespace

bool cropToTensor(const FramePlanes& frame, const Region& region, int side, CropBorder border, CropValues values,
                  std::span<float> rgb) {
  if (frame.luma == nullptr || frame.width < 2 || frame.height < 2 || frame.lumaBytesPerRow < std::size_t(frame.width) || side < 1 ||
      rgb.size() < std::size_t(side) * std::size_t(side) * 3)
    return false;
  if (!std::isfinite(region.cx + region.cy + region.width + region.height + region.rotation)) return false;
  const double W = frame.width, H = frame.height;
  const double lx = region.width * W, ly = region.height * H, c = std::cos(region.rotation), s = std::sin(region.rotation);
  const double centreX = region.cx * W, centreY = region.cy * H;
  // Output pixel (u, v) to frame pixel, pixel centres on whole coordinates.
  const cv::Matx23d toFrame(c * lx / side, -s * ly / side, centreX - c * lx / 2 + s * ly / 2,
                            s * lx / side, c * ly / side, centreY - s * lx / 2 - c * ly / 2);
  const int mode = border == CropBorder::black ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE;
  const cv::Mat luma(frame.height, frame.width, CV_8UC1, const_cast<std::uint8_t*>(frame.luma), frame.lumaBytesPerRow);
  cv::Mat y;
  cv::warpAffine(luma, y, toFrame, cv::Size(side, side), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, mode,
                 cv::Scalar(frame.videoRange ? 16 : 0));
  cv::Mat chroma;
  const bool colour = frame.chroma != nullptr && frame.chromaBytesPerRow >= std::size_t((frame.width + 1) / 2) * 2;
  if (colour) {
    // A chroma sample stands for the 2 x 2 luma pixels around its centre, at luma (2i + 0.5, 2j + 0.5).
    const cv::Mat plane((frame.height + 1) / 2, (frame.width + 1) / 2, CV_8UC2, const_cast<std::uint8_t*>(frame.chroma),
                        frame.chromaBytesPerRow);
    cv::Matx23d toChroma = toFrame * 0.5;
    toChroma(0, 2) -= 0.25, toChroma(1, 2) -= 0.25;
    cv::warpAffine(plane, chroma, toChroma, cv::Size(side, side), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, mode, cv::Scalar(128, 128));
  }
  const float scale = values == CropValues::unit ? 1.0f / 255 : 1.0f / 127.5f;
  const float offset = values == CropValues::unit ? 0.0f : -1.0f;
  auto put = [&](float* out, float v) { *out = std::clamp(v, 0.0f, 255.0f) * scale + offset; };
  float* out = rgb.data();
  for (int row = 0; row < side; ++row) {
    const std::uint8_t* yRow = y.ptr<std::uint8_t>(row);
    const std::uint8_t* cRow = colour ? chroma.ptr<std::uint8_t>(row) : nullptr;
    for (int column = 0; column < side; ++column, out += 3) {
      if (cRow == nullptr) {
        const float grey = frame.videoRange ? (yRow[column] - 16) * (255.0f / 219) : float(yRow[column]);
        put(out, grey), put(out + 1, grey), put(out + 2, grey);
        continue;
      }
      const Rgb p = toRgb(yRow[column], cRow[2 * column], cRow[2 * column + 1], frame.videoRange);
      put(out, p.r), put(out + 1, p.g), put(out + 2, p.b);
    }
  }
  return true;
}

}  // namespace kanvel::platform::vision
