#pragma once

namespace kanvel {

// The two clocks the emotion pattern reads. The tick gate runs on the monotonic one, so a wall-clock
// step (an NTP correction, the user setting the date) neither freezes nor rushes the engine; the
// file's time stamps come from the wall clock.
class EmotionClock {
 public:
  virtual ~EmotionClock() = default;

  // Seconds on a clock that never steps backwards; only differences mean anything.
  virtual double monotonicSeconds() const = 0;

  // Wall-clock seconds since 2001-01-01 00:00:00 UTC, the epoch of the file's "updatedAt".
  virtual double referenceDateSeconds() const = 0;
};

class SystemEmotionClock final : public EmotionClock {
 public:
  double monotonicSeconds() const override;
  double referenceDateSeconds() const override;
};

}  // namespace kanvel
