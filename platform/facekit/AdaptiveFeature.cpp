#include "platform/facekit/AdaptiveFeature.h"

#include <algorithm>
#include <cmath>

namespace kanvel::facekit {

namespace {

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

double AdaptiveFeature::median() const {
  if (prior_ && samples_ < kPriorSamples) return *prior_;
  // The highest level summarises the most samples; the lowest decides only until a level above fills.
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    if (!level->empty()) return medianOf(*level);
  }
  return 0;
}

void AdaptiveFeature::restart() {
  levels_.clear();
  haveLow_ = haveHigh_ = false;
  last_ = 0;
  started_ = false;
  samples_ = 0;
}

void AdaptiveFeature::relaxExtremes(double median) {
  // Extremes drift back toward a limit a little inside themselves, so one wild frame long ago does
  // not keep the range wide for ever.
  if (haveHigh_) high_ -= kRelaxRate * kRelaxInside * (high_ - median);
  if (haveLow_) low_ += kRelaxRate * kRelaxInside * (median - low_);
}

double AdaptiveFeature::normalised(double value, double median) const {
  const double departure = std::abs(value - median);
  if (departure <= spans_.floor) return 0;
  // A range always reaches past the floor, so that what lies beyond the floor reads in proportion.
  const double least = std::max({spans_.margin * std::abs(median), spans_.least, 2 * spans_.floor, 1e-9});
  const bool high = value > median;
  const double range = (high ? haveHigh_ : haveLow_) ? std::max(high ? high_ - median : median - low_, least) : least;
  const double reading = std::min((departure - spans_.floor) / (range - spans_.floor), 1.0);
  return high ? reading : -reading;
}

double AdaptiveFeature::update(double value) {
  if (!std::isfinite(value)) return last_;
  if (levels_.empty()) levels_.emplace_back();
  levels_.front().push_back(value);
  ++samples_;
  for (std::size_t level = 0; level < levels_.size() && levels_[level].size() >= std::size_t(kBufferSize); ++level) {
    const double summary = medianOf(levels_[level]);
    levels_[level].clear();
    if (level + 1 == levels_.size()) levels_.emplace_back();
    levels_[level + 1].push_back(summary);
  }
  const double m = median();
  relaxExtremes(m);
  const double departure = std::abs(value - m);
  if (departure > std::max(spans_.margin * std::abs(m), spans_.floor)) {
    if (value > m && (!haveHigh_ || value > high_)) high_ = value, haveHigh_ = true;
    if (value < m && (!haveLow_ || value < low_)) low_ = value, haveLow_ = true;
  }
  const double current = normalised(value, m);
  last_ = started_ ? kBlend * last_ + (1 - kBlend) * current : current;
  started_ = true;
  return last_;
}

}  // namespace kanvel::facekit
