// The per-frame and per-tick work of the VTube Studio output: mapping one full snapshot to the
// 73 parameters, reshaping through a 71-channel profile, one smoothing tick, and encoding the
// injection request.
#include "../AllocationCounter.h"

#include "outputs/vts/VTSInjectionEncoder.h"
#include "outputs/vts/VTSMappingProfile.h"
#include "outputs/vts/VTSOutputInterpolator.h"
#include "outputs/vts/VTSParameterFrameMapper.h"
#include "outputs/vts/VTubeStudioMessages.h"
#include "outputs/vts/VTubeStudioParameterMapper.h"
#include "platform/time/FakeClock.h"
#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kanvel;
using namespace kanvel::vts;
using kanvel::bench::allocationsSoFar;
using kanvel::bench::reportAllocations;

TrackingSnapshot fullFrame() {
  TrackingSnapshot snapshot;
  const auto& names = fallbackBlendshapeNames();
  for (size_t i = 0; i < names.size(); ++i) snapshot.blendshapes.push_back({names[i], static_cast<float>(i) / 52.0f});
  snapshot.tongueOut = 0.3f;
  snapshot.anglePitch = 0.1f;
  snapshot.angleYaw = -0.2f;
  snapshot.angleRoll = 0.05f;
  snapshot.poseTranslation = {12.0f, -30.0f, 450.0f};
  snapshot.trackedFaceCount = 1;
  snapshot.blendshapeNames = std::make_shared<const std::vector<std::string>>(names);
  return snapshot;
}

void MapSnapshotToAllParameters(benchmark::State& state) {
  const auto snapshot = fullFrame();
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    auto params = VTubeStudioParameterMapper::standardParameters(snapshot, true);
    benchmark::DoNotOptimize(params.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(MapSnapshotToAllParameters);

// As the client does it, with one mapper kept from frame to frame.
void MapSnapshotWithKeptMapper(benchmark::State& state) {
  const auto snapshot = fullFrame();
  VTSParameterFrameMapper mapper;
  mapper.map(snapshot, true);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const auto& params = mapper.map(snapshot, true);
    benchmark::DoNotOptimize(params.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(MapSnapshotWithKeptMapper);

// As the client does it, with one encoder kept from tick to tick.
void EncodeInjectionRequest(benchmark::State& state) {
  const auto params = VTubeStudioParameterMapper::standardParameters(fullFrame(), true);
  VTSInjectionEncoder encoder;
  uint64_t number = 1000;
  encoder.encode(messages::requestID(number), params, true);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const std::string& text = encoder.encode(messages::requestID(++number), params, true);
    benchmark::DoNotOptimize(text.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(EncodeInjectionRequest);

// A new encoder per request: every id escaped again.
void EncodeInjectionRequestNewEncoder(benchmark::State& state) {
  const auto params = VTubeStudioParameterMapper::standardParameters(fullFrame(), true);
  uint64_t number = 1000;
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    std::string text = messages::encodeInjection(messages::requestID(++number), params, true);
    benchmark::DoNotOptimize(text.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(EncodeInjectionRequestNewEncoder);

void MapAndEncodeOneFrame(benchmark::State& state) {
  const auto snapshot = fullFrame();
  VTSInjectionEncoder encoder;
  uint64_t number = 1000;
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    auto params = VTubeStudioParameterMapper::standardParameters(snapshot, true);
    const std::string& text = encoder.encode(messages::requestID(++number), params, true);
    benchmark::DoNotOptimize(text.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(MapAndEncodeOneFrame);

void MapAndEncodeOneFrameKept(benchmark::State& state) {
  const auto snapshot = fullFrame();
  VTSParameterFrameMapper mapper;
  VTSInjectionEncoder encoder;
  uint64_t number = 1000;
  encoder.encode(messages::requestID(number), mapper.map(snapshot, true), true);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const std::string& text = encoder.encode(messages::requestID(++number), mapper.map(snapshot, true), true);
    benchmark::DoNotOptimize(text.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(MapAndEncodeOneFrameKept);

void ApplyProfileOfAllCandidates(benchmark::State& state) {
  VTSMappingProfile profile;
  for (const auto& id : candidateInputIDs()) {
    MappingChannel channel;
    channel.id = id;
    profile.channels.push_back(channel);
  }
  const auto params = VTubeStudioParameterMapper::standardParameters(fullFrame(), true);
  for (auto _ : state) {
    auto reshaped = params;
    for (auto& param : reshaped) {
      if (const MappingChannel* channel = profile.channel(param.id); channel && channel->enabled) {
        param.value = channel->evaluate(param.value);
      }
    }
    benchmark::DoNotOptimize(reshaped.data());
  }
}
BENCHMARK(ApplyProfileOfAllCandidates);

void SmoothingTick(benchmark::State& state) {
  time::FakeClock clock;  // never advanced: each tick steps the shortest time, one 60 Hz frame
  VTSOutputInterpolator interpolator(clock);
  size_t delivered = 0;
  interpolator.start([&delivered](const std::vector<ParameterValue>& params, bool) { delivered += params.size(); });
  auto params = VTubeStudioParameterMapper::standardParameters(fullFrame(), true);
  std::unordered_map<std::string, float> strengths;
  for (const auto& p : params) strengths.emplace(p.id, 0.2f);
  interpolator.setTarget(params, true, strengths);
  for (auto& p : params) p.value += 1;
  interpolator.setTarget(params, true, strengths);
  for (auto _ : state) interpolator.tick();
  benchmark::DoNotOptimize(delivered);
}
BENCHMARK(SmoothingTick);

}  // namespace
