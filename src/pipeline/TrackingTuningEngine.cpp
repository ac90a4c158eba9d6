/*
 * Works on a copy of each tracker snapshot: process() smooths the head first, corrects the blinks
 * next, then stores the result and signals once. The filters, the last strength and the last blink
 * values carry over from frame to frame, so frames must arrive in order and every caller affects
 * the next one's result. Public operations that signal record the observed state first and compare
 * it afterwards, while the private helpers change state silently so they can be combined.
 */
#include "pipeline/TrackingTuningEngine.h"

#include "pipeline/RotationMath.h"
#include "platform/text/TextUtil.h"
#include "settings/AppPreferences.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <algorithm>
#include <cmath>

namespace kanvel {

namespace {

namespace util = FaceKitBlendshapeUtil;

bool hasRotation(const TrackingSnapshot& s) { return s.poseRotation.size() >= 9; }

// 1 / max(fps, 30) for a reported rate, else one 60 Hz frame.
float frameStep(double fps) { return fps > 1 ? static_cast<float>(1.0 / std::max(fps, 30.0)) : 1.0f / 60.0f; }

void setAngles(TrackingSnapshot& s, const util::YawPitchRoll& angles, float gain) {
  s.angleYaw = gain * angles.yaw;
  s.anglePitch = gain * angles.pitch;
  s.angleRoll = gain * angles.roll;
}

// Percentages (magnitude above 1.5) to fractions, then into 0..1.
float normalizedBlendshape(float value) {
  // For example 45 becomes 0.45, while 1.2 is taken as a fraction and clamped to 1; -30 becomes
  // -0.3 and then 0.
  const float v = std::fabs(value) > 1.5f ? value / 100.0f : value;
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

TrackingTuningEngine::TrackingTuningEngine(platform::DefaultsDomain& defaults) {
  // Calibration was dropped; its stored offsets would otherwise linger in every settings file.
  if (defaults.contains(kRetiredCalibrationKey)) defaults.remove(kRetiredCalibrationKey);
}

TrackingSnapshot TrackingTuningEngine::process(const TrackingSnapshot& snapshot, const AppPreferences& preferences,
                                               std::optional<double> headSmoothingOverride) {
  const ObservedState before = observed();
  const double strength = headSmoothingOverride.value_or(preferences.smoothingStrength.get());
  TrackingSnapshot result = snapshot;
  smoothHead(result, strength, 1.0f);
  correctBlinks(result);
  // Stored before the signal, so a listener reads the new tunedSnapshot(). A change of this
  // snapshot alone does not fire it.
  tunedSnapshot_ = result;
  announceIfChanged(before);
  return result;
}

TrackingSnapshot TrackingTuningEngine::applyHeadSmoothing(const TrackingSnapshot& snapshot, double strength,
                                                          float headGain) {
  const ObservedState before = observed();
  TrackingSnapshot result = snapshot;
  smoothHead(result, strength, headGain);
  announceIfChanged(before);
  return result;
}

void TrackingTuningEngine::applyEyeBlinkCorrection(TrackingSnapshot& snapshot) {
  const ObservedState before = observed();
  correctBlinks(snapshot);
  announceIfChanged(before);
}

// Clears only the smoothing and blink memory; the tuned snapshot and the cached blendshape roles
// stay.
void TrackingTuningEngine::resetSmoothing() {
  const ObservedState before = observed();
  clearMemory();
  announceIfChanged(before);
}

void TrackingTuningEngine::clearMemory() {
  yawFilter_.reset();
  pitchFilter_.reset();
  rollFilter_.reset();
  headQuatFilter_.clear();
  hasSmoothedSample_ = false;
  // Lies outside the valid 0..1, so the next active strength always counts as changed and sets the
  // filter parameters again.
  lastStrength_ = -1;
  lastBlinkLeft_ = 0;
  lastBlinkRight_ = 0;
}

// Neither signals nor sets hasSmoothedSample_; smoothHead() does the latter. Called on its own
// after a reset, it is therefore followed by another seeding on the next smoothed frame.
void TrackingTuningEngine::seedHeadFilters(const TrackingSnapshot& snapshot) {
  // The -1 of a cleared memory becomes 0.15 here, which gives a cutoff of 1.65 and a beta of
  // 0.0135.
  const double d = std::clamp(lastStrength_, 0.15, 1.0);
  setFilterParams(static_cast<float>(1.8 - d), static_cast<float>(0.015 - 0.01 * d));
  yawFilter_.seed(snapshot.angleYaw);
  pitchFilter_.seed(snapshot.anglePitch);
  rollFilter_.seed(snapshot.angleRoll);
  headQuatFilter_.reset(hasRotation(snapshot) ? RotationMath::quaternion(snapshot.poseRotation) : Quatf{});
}

void TrackingTuningEngine::setFilterParams(float minCutoff, float beta) {
  for (OneEuroFilter* f : {&yawFilter_, &pitchFilter_, &rollFilter_}) {
    f->minCutoff = minCutoff;
    f->beta = beta;
  }
  headQuatFilter_.setParams(minCutoff, beta, 1.0f);
}

void TrackingTuningEngine::smoothHead(TrackingSnapshot& s, double strength, float gain) {
  // NaN counts as off.
  strength = strength >= 0 ? std::min(strength, 1.0) : 0.0;
  if (strength < 0.01) {
    // Forgetting the filters while smoothing is off makes a later switch-on start from the head
    // pose of that moment, not from an old one.
    clearMemory();
    if (hasRotation(s)) setAngles(s, util::eulerYXZ(RotationMath::quaternion(s.poseRotation)), gain);
    return;
  }
  if (std::fabs(strength - lastStrength_) > 0.0001) {
    const float sf = static_cast<float>(strength);
    // A strength of 0.5 gives a cutoff of 1.3 and a beta of 0.01. More strength lowers both, which
    // means steadier but slower motion.
    setFilterParams(1.8f - sf, 0.015f - 0.01f * sf);
    lastStrength_ = strength;
  }
  const float dt = frameStep(s.fps);

  // The first sample has nothing to be smoothed against. A held frame also seeds the filters and
  // passes with its pose unfiltered, so the next live frame is smoothed from the held pose.
  if (!hasSmoothedSample_ || s.isHoldingLastFrame) {
    seedHeadFilters(s);
    hasSmoothedSample_ = true;
    if (hasRotation(s)) setAngles(s, util::eulerYXZ(RotationMath::quaternion(s.poseRotation)), gain);
    return;
  }
  // Without a matrix the three angles are filtered separately, and the quaternion filter is left
  // untouched.
  if (!hasRotation(s)) {
    s.angleYaw = yawFilter_.filter(s.angleYaw, dt);
    s.anglePitch = pitchFilter_.filter(s.anglePitch, dt);
    s.angleRoll = rollFilter_.filter(s.angleRoll, dt);
    return;
  }
  const Quatf smoothed = headQuatFilter_.filter(RotationMath::quaternion(s.poseRotation), dt);
  s.poseRotation = util::rotationMatrixValues(smoothed);
  // Angles come from the smoothed rotation, not from the tracker's own values, so matrix and
  // angles describe the same pose.
  setAngles(s, util::eulerYXZ(smoothed), gain);
  // A later frame without a rotation continues from here on the scalar path.
  yawFilter_.seed(s.angleYaw);
  pitchFilter_.seed(s.anglePitch);
  rollFilter_.seed(s.angleRoll);
}

void TrackingTuningEngine::correctBlinks(TrackingSnapshot& s) {
  // The largest fall allowed for this frame: 0.1 at 60 fps and 0.2 at 30. Rates between 1 and 30
  // count as 30, and a rate of 1 or less as 60.
  const float fall = kBlinkOpenSpeedMax * frameStep(s.fps) * 60.0f;
  const std::vector<BlinkKey>& keys = blinkKeys(s.blendshapes);

  float blinkLeft = 0, blinkRight = 0, squintLeft = 0, squintRight = 0;
  // All values are read before any is written, because a squint needs its eye's final blink and
  // the entries may come in any order. A role that is absent counts as 0.
  for (size_t i = 0; i < keys.size(); ++i) {
    const float v = normalizedBlendshape(s.blendshapes[i].value);
    switch (keys[i]) {
      case BlinkKey::blinkLeft: blinkLeft = v; break;
      case BlinkKey::blinkRight: blinkRight = v; break;
      case BlinkKey::squintLeft: squintLeft = v; break;
      case BlinkKey::squintRight: squintRight = v; break;
      default: break;
    }
  }
  float left = util::mapClamp(blinkLeft, 0.2f, 0.8f);
  float right = util::mapClamp(blinkRight, 0.2f, 0.8f);
  // A blink closes at once but reopens at a limited speed, so tracker dropouts do not flicker.
  left = std::max(std::min(left, 1.0f), lastBlinkLeft_ - fall);
  right = std::max(std::min(right, 1.0f), lastBlinkRight_ - fall);
  lastBlinkLeft_ = left;
  lastBlinkRight_ = right;
  // The squint is strongest at a half-closed eye and vanishes at either end.
  const float coupledSquintLeft = squintLeft * 4.0f * left * (1.0f - left);
  // With a squint of 0.6, a blink of 0.5 keeps the full 0.6, a blink of 0.9 leaves 0.216, and 0 or
  // 1 gives 0.
  const float coupledSquintRight = squintRight * 4.0f * right * (1.0f - right);

  for (size_t i = 0; i < keys.size(); ++i) {
    float& value = s.blendshapes[i].value;
    switch (keys[i]) {
      case BlinkKey::wide: value = 0; break;
      case BlinkKey::blinkLeft: value = left; break;
      case BlinkKey::blinkRight: value = right; break;
      case BlinkKey::squintLeft: value = coupledSquintLeft; break;
      case BlinkKey::squintRight: value = coupledSquintRight; break;
      case BlinkKey::other: break;
    }
  }
}

const std::vector<TrackingTuningEngine::BlinkKey>& TrackingTuningEngine::blinkKeys(
    const std::vector<BlendshapeValue>& blendshapes) {
  bool same = keyedNames_.size() == blendshapes.size();
  // The size was compared first, so the index is valid in both lists, and the loop ends at the
  // first difference.
  for (size_t i = 0; same && i < blendshapes.size(); ++i) same = keyedNames_[i] == blendshapes[i].name;
  if (same) return keys_;
  keyedNames_.clear();
  keys_.clear();
  for (const BlendshapeValue& b : blendshapes) {
    // Both lists are refilled together: entry i of each belongs to blendshape i, and
    // correctBlinks() relies on that.
    keyedNames_.push_back(b.name);
    keys_.push_back(classify(b.name));
  }
  return keys_;
}

TrackingTuningEngine::BlinkKey TrackingTuningEngine::classify(const std::string& name) {
  // Lowercased because the comparisons below are exact and use lowercase names.
  const std::string key = text::asciiLowercased(util::normalizeFaceKitName(name));
  if (key == "eyeblinkleft") return BlinkKey::blinkLeft;
  if (key == "eyeblinkright") return BlinkKey::blinkRight;
  if (key == "eyesquintleft") return BlinkKey::squintLeft;
  if (key == "eyesquintright") return BlinkKey::squintRight;
  if (key == "eyewideleft" || key == "eyewideright" || key == "eyewide") return BlinkKey::wide;
  return BlinkKey::other;
}

TrackingTuningEngine::ObservedState TrackingTuningEngine::observed() const {
  return {hasSmoothedSample_, lastStrength_, lastBlinkLeft_, lastBlinkRight_};
}

void TrackingTuningEngine::announceIfChanged(const ObservedState& before) {
  // Filter values are not part of the comparison, so a frame that only moves the filters stays
  // silent.
  if (!(observed() == before)) signalChanged.emit();
}

}  // namespace kanvel
