#pragma once

#include <optional>
#include <vector>

// One expression measurement (a landmark ratio) made relative to the performer: a running median is
// their rest, the extremes they have shown are the full range, so a resting face reads 0 whatever
// its shape and a full expression reads -1 or 1. Below a floor, a departure from rest reads 0: the
// landmarks place a still face's points a little differently as it moves about the picture, and a
// range learnt from that alone would stretch it to a full expression.
namespace kanvel::facekit {

class AdaptiveFeature {
 public:
  static constexpr int kBufferSize = 64;
  static constexpr double kDefaultMargin = 0.15;
  static constexpr double kRelaxRate = 0.001;
  static constexpr double kRelaxInside = 0.15;
  static constexpr double kBlend = 0.2;

  // In the value's own units: `floor`, the departure from rest that still reads 0; `least`, the
  // departure that reads full until a wider one has been seen; and `margin`, relative to the median,
  // a least range for ratios that scale with their rest (an eye's opening), whichever is wider.
  // `prior`: a generic face's rest, used as the median until kPriorSamples values have been seen, so
  // that the first frames of a track read against an ordinary face instead of against themselves.
  static constexpr int kPriorSamples = 10;
  struct Spans {
    double floor = 0, least = 0, margin = kDefaultMargin;
  };
  AdaptiveFeature() : AdaptiveFeature(Spans{}) {}
  explicit AdaptiveFeature(Spans spans, std::optional<double> prior = std::nullopt) : spans_(spans), prior_(prior) {}

  // The value in -1..1 around the performer's median, blended with the previous output.
  double update(double value);
  double median() const;
  // Forgets the performer: the next value starts a new median.
  void restart();

 private:
  double normalised(double value, double median) const;
  void relaxExtremes(double median);

  Spans spans_;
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
