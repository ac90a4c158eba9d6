#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/CameraFrames.h"

// A clip in which the face does nothing and only the picture moves: one still picture, first held,
// then squeezed sideways the way a head turn narrows a face, panned, rolled in the image plane and
// zoomed, with fresh sensor-like noise on every frame. Whatever expression the engine reads here
// is one the face never made.
namespace kanvel::test {

struct MotionFrame {
  testing::Nv12Frame frame;
  double roll = 0;     // degrees, counter-clockwise on screen
  double zoom = 1;     // size of the face against its size at rest
  double squeeze = 1;  // width against height
  double pan = 0;      // pixels to the right
};

struct MotionClipPlan {
  int still = 120;    // frames held before anything moves
  int squeeze = 60;   // to 0.64 of the width and back
  int pan = 60;       // to the right, to the left and back
  int roll = 90;      // to +20 degrees, to -20 and back
  int zoom = 90;      // to 1.4, to 0.6 and back
  double noise = 2;   // SD of the added noise, levels of each colour
  double scale = 1;   // size of the face at rest against the still picture
};

inline constexpr double kMotionSqueeze = 0.64, kMotionRoll = 20, kMotionZoomIn = 1.4, kMotionZoomOut = 0.6;

// `still` is a BGR picture; `centre` the face's middle in it, about which the picture turns and
// scales, and which the clip puts in the middle of its frames of `size`; `reach` how far the pan goes
// each way.
inline std::vector<MotionFrame> motionClip(const cv::Mat& still, cv::Point2d centre, double reach, cv::Size size,
                                           const MotionClipPlan& plan = {}, std::uint64_t seed = 20240601) {
  std::vector<MotionFrame> frames;
  // One swing from 0 out to `a`, over to `b` and back to 0 as t runs 0..1 (a sine, so it starts
  // and ends at rest).
  auto swing = [](double t) { return std::sin(2 * std::numbers::pi * t); };
  auto bump = [](double t) { return (1 - std::cos(2 * std::numbers::pi * t)) / 2; };
  auto add = [&](double roll, double zoom, double squeeze, double pan) {
    MotionFrame frame;
    frame.roll = roll, frame.zoom = zoom, frame.squeeze = squeeze, frame.pan = pan;
    frames.push_back(std::move(frame));
  };
  for (int i = 0; i < plan.still; ++i) add(0, 1, 1, 0);
  for (int i = 0; i < plan.squeeze; ++i) add(0, 1, 1 - (1 - kMotionSqueeze) * bump(double(i) / plan.squeeze), 0);
  for (int i = 0; i < plan.pan; ++i) add(0, 1, 1, reach * swing(double(i) / plan.pan));
  for (int i = 0; i < plan.roll; ++i) add(kMotionRoll * swing(double(i) / plan.roll), 1, 1, 0);
  for (int i = 0; i < plan.zoom; ++i) {
    const double s = swing(double(i) / plan.zoom);
    add(0, 1 + (s > 0 ? kMotionZoomIn - 1 : 1 - kMotionZoomOut) * s, 1, 0);
  }
  cv::RNG rng(seed);
  for (auto& frame : frames) {
    const double a = frame.roll * std::numbers::pi / 180;
    const double c = std::cos(a) * frame.zoom * plan.scale, s = std::sin(a) * frame.zoom * plan.scale;
    // Squeeze, then turn and scale about the face's middle (y down: a positive angle turns
    // counter-clockwise on screen), which lands in the frame's middle, moved by the pan.
    const cv::Matx22d m = cv::Matx22d(c, s, -s, c) * cv::Matx22d(frame.squeeze, 0, 0, 1);
    const cv::Vec2d moved = cv::Vec2d(size.width / 2.0 + frame.pan, size.height / 2.0) - m * cv::Vec2d(centre.x, centre.y);
    const cv::Matx23d map(m(0, 0), m(0, 1), moved[0], m(1, 0), m(1, 1), moved[1]);
    cv::Mat warped;
    cv::warpAffine(still, warped, map, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat noise(size, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, plan.noise);
    cv::Mat noisy;
    cv::add(warped, noise, noisy, cv::noArray(), CV_8UC3);
    frame.frame = testing::nv12Of(noisy);
  }
  return frames;
}

}  // namespace kanvel::test
