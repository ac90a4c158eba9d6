/*
 * Moves each parameter a fraction of the way to its latest target on every timer tick and passes
 * the list to the handler. Setting a target stores it and, when its ids or strengths changed,
 * rebuilds a plan of time constants that tick reads by index, so plan and target must stay in the
 * same order. Ticks do nothing until there is both a handler and a target, which may arrive in
 * either order.
 */
#include "outputs/vts/VTSOutputInterpolator.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kanvel::vts {

VTSOutputInterpolator::VTSOutputInterpolator(time::Clock& clock) : clock_(clock) {}

void VTSOutputInterpolator::start(TickHandler onTick) {
  onTick_ = std::move(onTick);
  // A second start while running swaps only the handler and leaves the timer's rhythm and the last
  // tick time alone.
  if (timer_.isActive()) return;
  lastTick_ = time::seconds(clock_.monotonicNow());
  firstTick_ = clock_.after(time::Seconds(0), [this] { tick(); });
  timer_ = clock_.every(time::Seconds(1.0 / kHz), [this] { tick(); });
}

void VTSOutputInterpolator::stop() {
  firstTick_.cancel();
  timer_.cancel();
  onTick_ = nullptr;
  hasTarget_ = false;
  currentValues_.clear();
}

void VTSOutputInterpolator::setTarget(std::vector<ParameterValue> params, bool faceFound, Strengths strengths) {
  // Wraps the strengths in a new pointer, so the plan is rebuilt on each call made this way, even
  // when the contents are equal.
  setTargetSharingStrengths(std::move(params), faceFound, std::make_shared<const Strengths>(std::move(strengths)));
}

void VTSOutputInterpolator::setTargetSharingStrengths(std::vector<ParameterValue> params, bool faceFound,
                                                      std::shared_ptr<const Strengths> strengths) {
  if (!strengths) strengths = std::make_shared<const Strengths>();
  target_ = Sample{std::move(params), faceFound, std::move(strengths)};
  if (!planFits(target_)) makePlan();
  if (hasTarget_) return;
  currentValues_.clear();
  for (const ParameterValue& param : target_.params) currentValues_[param.id] = param.value;
  hasTarget_ = true;
}

bool VTSOutputInterpolator::planFits(const Sample& sample) const {
  // Compares the pointers, not the contents. planStrengths_ keeps the old map alive, so a new map
  // cannot turn up at the same address and pass for it.
  if (sample.strengths != planStrengths_ || sample.params.size() != planIDs_.size()) return false;
  for (size_t i = 0; i < planIDs_.size(); ++i) {
    if (sample.params[i].id != planIDs_[i]) return false;
  }
  return true;
}

void VTSOutputInterpolator::makePlan() {
  planStrengths_ = target_.strengths;
  planIDs_.clear();
  timeConstants_.clear();
  std::unordered_set<std::string_view> ids;
  for (const ParameterValue& param : target_.params) {
    planIDs_.push_back(param.id);
    ids.insert(param.id);
    auto strength = planStrengths_->find(param.id);
    timeConstants_.push_back(timeConstant(strength == planStrengths_->end() ? nullptr : &strength->second));
  }
  targetUniqueCount_ = ids.size();
}

double VTSOutputInterpolator::timeConstant(const float* strength) {
  if (strength == nullptr) return 0.086;
  float s = *strength;
  if (!(s >= 0)) return 0.016;  // negative or not a number
  // Strength 0 gives 0.016 s, 0.2 gives 0.2 * 0.35 + 0.016 = 0.086 s, and 1 or more gives 0.366 s.
  // A parameter without an entry therefore behaves like one of strength 0.2.
  return std::min(static_cast<double>(s), 1.0) * 0.35 + 0.016;
}

void VTSOutputInterpolator::tick() {
  if (!hasTarget_ || !onTick_) return;
  double now = time::seconds(clock_.monotonicNow());
  double dt = now - lastTick_;
  lastTick_ = now;
  constexpr double kMinimumStep = 1.0 / kHz;
  if (!(dt >= kMinimumStep)) dt = kMinimumStep;
  // Limits the jump after a stall: a gap of one second counts as 0.05 s, which at 0.086 s closes
  // about 44% of the distance instead of nearly all of it.
  if (dt > 0.05) dt = 0.05;

  output_.clear();
  output_.reserve(target_.params.size());
  for (size_t i = 0; i < target_.params.size(); ++i) {
    const ParameterValue& param = target_.params[i];
    const double tau = timeConstants_[i];
    // An id seen for the first time starts at its target, so it does not glide in from zero.
    auto [slot, inserted] = currentValues_.try_emplace(param.id, param.value);
    float current = slot->second;
    // A value that went bad (a NaN from an earlier frame) restarts at the target instead of
    // staying bad for ever.
    if (!std::isfinite(current)) current = param.value;
    // The exponential makes the step depend on elapsed time rather than on the number of ticks. At
    // 1/60 s and 0.086 s about 18% of the remaining distance is covered.
    float next = current + static_cast<float>(1.0 - std::exp(-dt / tau)) * (param.value - current);
    slot->second = next;
    output_.push_back({param.id, next});
  }
  // After the loop each target id has an entry, so a larger map must hold ids left over from
  // earlier targets. Equal sizes mean there is nothing to remove, which spares building the set.
  if (currentValues_.size() > targetUniqueCount_) {
    std::unordered_set<std::string_view> live;
    for (const ParameterValue& param : target_.params) live.insert(param.id);
    std::erase_if(currentValues_, [&live](const auto& entry) { return !live.contains(entry.first); });
  }
  // The handler may stop the interpolator; it gets its own copy of the list.
  auto handler = onTick_;
  handler(std::vector<ParameterValue>(output_), target_.faceFound);
}

}  // namespace kanvel::vts
