#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "tracking/filters/OneEuroFilter.h"
#include "tracking/filters/OneEuroFilterQuaternion.h"
#include "tracking/records/TrackingSnapshot.h"

#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

class AppPreferences;

// The first stage after the face tracker: head smoothing through One Euro filters, then blink
// correction (a dead zone, a limited reopening speed, squints coupled to the blink, eye-wide values
// cleared). One engine for the process; the pipeline hooks and the settings window share its filter
// state. `signalChanged` fires after an operation that changed hasSmoothedSample, lastStrength or
// a last blink value. Main thread only.
class TrackingTuningEngine {
 public:
  // Removes the retired calibration key from `defaults` (the standard domain in the application).
  explicit TrackingTuningEngine(platform::DefaultsDomain& defaults);
  TrackingTuningEngine() : TrackingTuningEngine(platform::DefaultsDomain::standard()) {}
  TrackingTuningEngine(const TrackingTuningEngine&) = delete;
  TrackingTuningEngine& operator=(const TrackingTuningEngine&) = delete;

  static constexpr const char* kRetiredCalibrationKey = "tracking.calibration.v1";
  static constexpr float kBlinkOpenSpeedMax = 0.1f;  // largest fall of a blink value per 1/60 s

  // Smoothing at the override when given (0 switches it off), else at "tracking.smoothingStrength";
  // then blink correction. Remembers and answers the result.
  TrackingSnapshot process(const TrackingSnapshot& snapshot, const AppPreferences& preferences,
                           std::optional<double> headSmoothingOverride = std::nullopt);

  TrackingSnapshot applyHeadSmoothing(const TrackingSnapshot& snapshot, double strength, float headGain);
  void applyEyeBlinkCorrection(TrackingSnapshot& snapshot);
  void resetSmoothing();
  void seedHeadFilters(const TrackingSnapshot& snapshot);

  const TrackingSnapshot& tunedSnapshot() const { return tunedSnapshot_; }
  void setTunedSnapshot(TrackingSnapshot snapshot) { tunedSnapshot_ = std::move(snapshot); }
  bool hasSmoothedSample() const { return hasSmoothedSample_; }
  double lastStrength() const { return lastStrength_; }
  float lastBlinkLeft() const { return lastBlinkLeft_; }
  float lastBlinkRight() const { return lastBlinkRight_; }
  const OneEuroFilter& yawFilter() const { return yawFilter_; }
  const OneEuroFilter& pitchFilter() const { return pitchFilter_; }
  const OneEuroFilter& rollFilter() const { return rollFilter_; }
  const OneEuroFilterQuaternion& headQuatFilter() const { return headQuatFilter_; }

  sigc::signal<void()> signalChanged;

 private:
  enum class BlinkKey : uint8_t { other, blinkLeft, blinkRight, squintLeft, squintRight, wide };

  struct ObservedState {
    bool hasSmoothedSample;
    double lastStrength;
    float lastBlinkLeft;
    float lastBlinkRight;
    bool operator==(const ObservedState&) const = default;
  };
  ObservedState observed() const;
  void announceIfChanged(const ObservedState& before);

  void clearMemory();
  void setFilterParams(float minCutoff, float beta);
  void smoothHead(TrackingSnapshot& snapshot, double strength, float headGain);
  void correctBlinks(TrackingSnapshot& snapshot);
  // The blink role of every entry, computed again only when the names change (they rarely do).
  const std::vector<BlinkKey>& blinkKeys(const std::vector<BlendshapeValue>& blendshapes);
  static BlinkKey classify(const std::string& name);

  TrackingSnapshot tunedSnapshot_;
  OneEuroFilter yawFilter_;
  OneEuroFilter pitchFilter_;
  OneEuroFilter rollFilter_;
  OneEuroFilterQuaternion headQuatFilter_;
  bool hasSmoothedSample_ = false;
  double lastStrength_ = -1;
  float lastBlinkLeft_ = 0;
  float lastBlinkRight_ = 0;

  std::vector<std::string> keyedNames_;
  std::vector<BlinkKey> keys_;
};

}  // namespace kanvel
