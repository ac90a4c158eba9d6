#pragma once

#include <cstdint>
#include <optional>

// A speed-adaptive low-pass filter of one value: nearly still values are smoothed hard, fast ones
// followed closely. The rate comes from the frames' timestamps.
namespace kanvel::mediapipe {

struct OneEuroSettings {
  double minCutoff = 1;       // Hz, the cut-off of a still value
  double beta = 0;            // how fast the cut-off rises with the value's speed
  double derivateCutoff = 1;  // Hz, the cut-off of the speed estimate
  double frequency = 30;      // Hz, assumed until two timestamps tell
  bool operator==(const OneEuroSettings&) const = default;
};

class OneEuroFilter {
 public:
  explicit OneEuroFilter(OneEuroSettings settings) : settings_(settings), frequency_(settings.frequency) {}

  // `valueScale` turns the value's speed into the units of `beta` (one over the object's size). A
  // timestamp that is not after the last one passes the value through unchanged.
  double apply(std::int64_t timestampMs, double valueScale, double value);

 private:
  struct LowPass {
    std::optional<double> stored;
    std::optional<double> lastRaw;
    double apply(double value, double alpha);
  };

  double alpha(double cutoff) const;

  OneEuroSettings settings_;
  double frequency_;
  std::optional<std::int64_t> lastTimestampMs_;
  LowPass value_;
  LowPass speed_;
};

}  // namespace kanvel::mediapipe
