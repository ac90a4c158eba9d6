#pragma once

#include <optional>
#include <vector>

// One expression measurement (a landmark ratio) made relative to the performer: a running median is
// their rest, the extremes they have shown are the full range, so a resting face reads 0 whatever
// its shape and a full expression reads -1 or 1.
namespace kanvel::facekit {

class AdaptiveFeature {
 public:
  static constexpr int kBufferSize = 64;
  static constexpr double kDefaultMargin = 0.15;
  static constexpr double kRelaxRate = 0.001;
  static constexpr double kRelaxInside = 0.15;
  static constexpr double kBlend = 0.2;

  // `margin`: how far, relative to the median, a value must stray before it counts as an extreme.
  // `floor`: the least range, in the value's own units, for ratios whose rest lies near 0 (a closed
  // mouth's lip gap), where a relative margin would make noise read as a full expression.
  // `prior`: a generic face's rest, used as the median until kPriorSamples values have been seen, so
  // that the first frames of a track read against an ordinary face instead of against themselves.
  static constexpr int kPriorSamples = 10;
  explicit AdaptiveFeature(double margin = kDefaultMargin, double floor = 0, std::optional<double> prior = std::nullopt)
      : margin_(margin), floor_(floor), prior_(prior) {}

  // The value in -1..1 around the performer's median, blended with the previous output.
  double update(double value);
  double median() const;
  // Forgets the performer: the next value starts a new median.
  void restart();

 private:
  double normalised(double value, double median) const;
  void relaxExtremes(double median);

  double margin_, floor_;
  std::optional<double> prior_;
  int samples_ = 0;
  // The median of medians: a full buffer of a level pushes its median one level up, so the median
  // of a long session costs a few small buffers.
  std::vector<std::vector<double>> levels_;
  bool haveLow_ = false, haveHigh_ = false;
  double low_ = 0, high_ = 0;
  double last_ = 0;
  bool started_ = false;
};

}  // namespace kanvel::facekit
