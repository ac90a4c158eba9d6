#pragma once

#include "platform/time/Clock.h"
#include "outputs/vts/VTubeStudioMessages.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kanvel::vts {

// Smooths the injected parameters on a 60 Hz clock of its own, so camera frames (up to 30 a second)
// and injections are decoupled: each tick moves every parameter towards the latest target with a
// time constant from its smoothing strength and hands the smoothed set on.
class VTSOutputInterpolator {
 public:
  using Strengths = std::unordered_map<std::string, float>;
  struct Sample {
    std::vector<ParameterValue> params;
    bool faceFound = false;
    std::shared_ptr<const Strengths> strengths;  // never null
  };
  using TickHandler = std::function<void(const std::vector<ParameterValue>&, bool faceFound)>;

  static constexpr double kHz = 60;

  // Steps are measured on the clock's monotonic time.
  explicit VTSOutputInterpolator(time::Clock& clock);
  VTSOutputInterpolator(const VTSOutputInterpolator&) = delete;
  VTSOutputInterpolator& operator=(const VTSOutputInterpolator&) = delete;

  // Replaces the tick handler; starts the timer (first tick at once) unless it already runs.
  void start(TickHandler onTick);
  // Cancels the timer and forgets the handler, the target and every smoothed value.
  void stop();
  // The first target after a stop seeds the smoothed values; later targets leave them alone.
  void setTarget(std::vector<ParameterValue> params, bool faceFound, Strengths strengths);
  // The same with strengths that may be the very ones of the previous target: while they and the
  // ids stay the same, each parameter's time constant and the count of distinct ids are kept
  // instead of being looked up again for every target and tick.
  void setTargetSharingStrengths(std::vector<ParameterValue> params, bool faceFound,
                                 std::shared_ptr<const Strengths> strengths);

  bool isRunning() const { return timer_.isActive(); }
  bool hasTarget() const { return hasTarget_; }

  // The time constant for a strength, in seconds; none when the parameter has no strength entry.
  static double timeConstant(const float* strength);

  void tick();

 private:
  time::Clock& clock_;
  bool hasTarget_ = false;
  bool planFits(const Sample& sample) const;
  void makePlan();

  Sample target_;
  // What the plan was made for, and per parameter of the target its time constant.
  std::vector<std::string> planIDs_;
  std::shared_ptr<const Strengths> planStrengths_;
  std::vector<double> timeConstants_;
  size_t targetUniqueCount_ = 0;
  std::unordered_map<std::string, float> currentValues_;
  time::Timer firstTick_;  // the tick at once, ahead of the grid
  time::Timer timer_;
  double lastTick_ = 0;
  TickHandler onTick_;
  std::vector<ParameterValue> output_;
};

}  // namespace kanvel::vts
