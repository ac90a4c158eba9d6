/*
 * Keeps a moving copy, `current_`, that each timer tick brings closer to the latest target before
 * it is published as the output. setTarget() normally just stores the target, so the rate of
 * incoming snapshots and the rate of motion are independent; only the first target after
 * construction or stop() goes straight to the output. A tick without a target does nothing. Fields
 * are either chased or copied, and the static variants offer the same two operations on copies.
 */
#include "pipeline/TrackingSnapshotInterpolator.h"

#include "pipeline/RotationMath.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace kanvel {

namespace {

constexpr float kTimeConstant = 0.044f;  // seconds
constexpr float kMinStep = 1.0f / 60.0f;
constexpr float kMaxStep = 0.05f;

void lerp(float& v, float t, float a) { v = v + a * (t - v); }

void lerp(Vec3f& v, const Vec3f& t, float a) {
  lerp(v.x, t.x, a);
  lerp(v.y, t.y, a);
  lerp(v.z, t.z, a);
}

void chaseTranslation(std::vector<float>& state, const std::vector<float>& target, float a) {
  if (target.size() < 3) return;
  // A state without a translation starts at zero, not at the target as a rotation does: with a
  // target of 0.3 and a share of 0.315 the first step gives 0.0945. A target without one leaves
  // the state where it is.
  if (state.size() < 3) state = {0, 0, 0};
  for (size_t i = 0; i < 3; ++i) lerp(state[i], target[i], a);
}

void chaseRotation(std::vector<float>& state, const std::vector<float>& target, float a) {
  if (target.size() < 9) return;
  if (state.size() < 9) {
    state = target;
    return;
  }
  // Blending the nine matrix values one by one would not keep them a rotation, so the step goes
  // through quaternions and back.
  const Quatf q = RotationMath::slerp(RotationMath::quaternion(state), RotationMath::quaternion(target), a);
  state = FaceKitBlendshapeUtil::rotationMatrixValues(q);
}

// Order counts, because the caller then pairs the entries by index. Two empty lists are the same.
bool sameNames(const std::vector<BlendshapeValue>& a, const std::vector<BlendshapeValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) return false;
  }
  return true;
}

// The result has the target's names in the target's order. A name the state lacks starts at its
// target; a name only the state had is dropped.
void chaseBlendshapes(std::vector<BlendshapeValue>& state, const std::vector<BlendshapeValue>& target, float a) {
  // The tracker reports the same names in the same order frame after frame: chase by position then.
  if (sameNames(state, target)) {
    for (size_t i = 0; i < target.size(); ++i) lerp(state[i].value, target[i].value, a);
    return;
  }
  // Names are unique within a snapshot; should the state ever repeat one, its last value counts.
  std::unordered_map<std::string_view, float> values;
  values.reserve(state.size() + target.size());
  for (const BlendshapeValue& b : state) values[b.name] = b.value;
  std::vector<BlendshapeValue> result;
  // Reserved in full because map keys added below view names stored in `result`; growing the
  // vector would move those strings and could leave the keys dangling.
  result.reserve(target.size());
  for (const BlendshapeValue& t : target) {
    const auto it = values.find(t.name);
    float c = it == values.end() ? t.value : it->second;
    lerp(c, t.value, a);
    result.push_back({t.name, c});
    // Stored back so that a name repeated in the target goes on from the moved value: from 0
    // towards 1 with a share of 0.5, the first entry gets 0.5 and the second 0.75.
    values[result.back().name] = c;
  }
  state = std::move(result);
}

}  // namespace

TrackingSnapshotInterpolator::TrackingSnapshotInterpolator(time::Clock& clock) : clock_(clock) {}

void TrackingSnapshotInterpolator::start() {
  if (timer_.isActive()) return;
  // Otherwise the first step would include the whole pause since the previous run and be cut to
  // the 50 ms maximum.
  lastTick_ = referenceDateNow();
  timer_ = clock_.every(time::Seconds(1.0 / hz), [this] { tick(); });
}

void TrackingSnapshotInterpolator::stop() {
  timer_.cancel();
  setHasTarget(false);
}

void TrackingSnapshotInterpolator::setTarget(const TrackingSnapshot& snapshot) {
  target_ = snapshot;
  if (hasTarget_) return;
  current_ = snapshot;
  // The output goes out before the flag is set, so a listener to this first output still sees
  // hasTarget() as false.
  setOutput(snapshot);
  setHasTarget(true);
}

void TrackingSnapshotInterpolator::tick() {
  if (!hasTarget_) return;
  const double now = referenceDateNow();
  const float dt = stepSeconds(now - lastTick_);
  lastTick_ = now;
  // The chase starts from its own previous result, so `current_` has to persist between ticks and
  // must not be replaced by the target.
  chaseInPlace(current_, target_, alpha(dt));
  copyPassthroughInPlace(target_, current_);
  setOutput(current_);
}

float TrackingSnapshotInterpolator::stepSeconds(double elapsed) {
  const float e = static_cast<float>(elapsed);
  // Written as a negation because every comparison with NaN is false. A clock set back gives a
  // negative time and also lands here; 0.2 s becomes 0.05 below.
  if (!(e >= kMinStep)) return kMinStep;  // also NaN
  return e < kMaxStep ? e : kMaxStep;
}

// One 1/60 s step covers about 0.315 of the distance and the longest step, 0.05 s, about 0.679.
// Two short steps cover as much as one of their combined length, so uneven ticks do not change the
// speed of the motion.
float TrackingSnapshotInterpolator::alpha(float dt) { return 1.0f - std::exp(-dt / kTimeConstant); }

TrackingSnapshot TrackingSnapshotInterpolator::chase(const TrackingSnapshot& from, const TrackingSnapshot& toward,
                                                     float alpha) {
  TrackingSnapshot result = from;
  chaseInPlace(result, toward, alpha);
  return result;
}

TrackingSnapshot TrackingSnapshotInterpolator::copyPassthroughFields(const TrackingSnapshot& from,
                                                                     const TrackingSnapshot& onto) {
  TrackingSnapshot result = onto;
  copyPassthroughInPlace(from, result);
  return result;
}

// A new snapshot field belongs either here or in copyPassthroughInPlace; missing from both, it
// would keep the value of the first target until the next stop().
void TrackingSnapshotInterpolator::chaseInPlace(TrackingSnapshot& s, const TrackingSnapshot& t, float a) {
  lerp(s.tongueOut, t.tongueOut, a);
  lerp(s.angleRoll, t.angleRoll, a);
  lerp(s.anglePitch, t.anglePitch, a);
  lerp(s.angleYaw, t.angleYaw, a);
  lerp(s.gaze, t.gaze, a);
  lerp(s.leftEyePitch, t.leftEyePitch, a);
  lerp(s.leftEyeYaw, t.leftEyeYaw, a);
  lerp(s.rightEyePitch, t.rightEyePitch, a);
  lerp(s.rightEyeYaw, t.rightEyeYaw, a);
  lerp(s.studioBlinkLeft, t.studioBlinkLeft, a);
  lerp(s.studioBlinkRight, t.studioBlinkRight, a);
  lerp(s.virtualBlinkLeft, t.virtualBlinkLeft, a);
  lerp(s.virtualBlinkRight, t.virtualBlinkRight, a);
  lerp(s.leftEyePosition, t.leftEyePosition, a);
  lerp(s.rightEyePosition, t.rightEyePosition, a);
  chaseTranslation(s.poseTranslation, t.poseTranslation, a);
  chaseRotation(s.poseRotation, t.poseRotation, a);
  chaseBlendshapes(s.blendshapes, t.blendshapes, a);
  s.blendshapeNames = t.blendshapeNames;
}

void TrackingSnapshotInterpolator::copyPassthroughInPlace(const TrackingSnapshot& f, TrackingSnapshot& o) {
  o.detectedFaces = f.detectedFaces;
  o.faceID = f.faceID;
  o.confidence = f.confidence;
  o.confidenceLevel = f.confidenceLevel;
  o.failureType = f.failureType;
  o.exceededDefaultThresholdsMask = f.exceededDefaultThresholdsMask;
  o.landmarks = f.landmarks;
  o.meshVertices = f.meshVertices;
  o.meshQuads = f.meshQuads;
  o.imageSize = f.imageSize;
  o.isPreviewMirrored = f.isPreviewMirrored;
  o.trackedFaceCount = f.trackedFaceCount;
  o.fps = f.fps;
  o.latencyMs = f.latencyMs;
  o.faceSource = f.faceSource;
  o.recognitionFrameworkVersion = f.recognitionFrameworkVersion;
  o.faceprintBytes = f.faceprintBytes;
  o.identitySnapshotBytes = f.identitySnapshotBytes;
  o.identityCoefficientsBytes = f.identityCoefficientsBytes;
  o.isHoldingLastFrame = f.isHoldingLastFrame;
  o.cameraIntrinsicsSource = f.cameraIntrinsicsSource;
  o.cameraFx = f.cameraFx;
  o.cameraFy = f.cameraFy;
  o.cameraCx = f.cameraCx;
  o.cameraCy = f.cameraCy;
  o.cameraIntrinsicsWidth = f.cameraIntrinsicsWidth;
  o.cameraIntrinsicsHeight = f.cameraIntrinsicsHeight;
  o.cameraFovYDegrees = f.cameraFovYDegrees;
  o.cameraFovXDegrees = f.cameraFovXDegrees;
  o.faceKitMs = f.faceKitMs;
  o.faceKitInvokeMs = f.faceKitInvokeMs;
  o.faceKitCallbackMs = f.faceKitCallbackMs;
  o.visionMs = f.visionMs;
  o.processTotalMs = f.processTotalMs;
  o.status = f.status;
  o.errorMessage = f.errorMessage;
}

void TrackingSnapshotInterpolator::setOutput(const TrackingSnapshot& snapshot) {
  if (snapshot == output_) return;
  output_ = snapshot;
  // Listeners get a reference to the stored output, which the next change overwrites; one that
  // needs the values later has to copy them.
  signalOutputChanged.emit(output_);
}

void TrackingSnapshotInterpolator::setHasTarget(bool value) {
  if (value == hasTarget_) return;
  hasTarget_ = value;
  // The flag is already updated here, so hasTarget() agrees with the signal's argument.
  signalHasTargetChanged.emit(hasTarget_);
}

}  // namespace kanvel
