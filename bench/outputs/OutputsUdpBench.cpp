// One full frame (the 51 face-kit shapes and the tongue, head pose and eyes) encoded per iteration:
// once the way each sender does it, with an encoder kept from frame to frame, and once with a new
// encoder per frame, which redoes the per-name work every time.
#include "AllocationCounter.h"

#include "outputs/ifacialmocap/IFacialMocapFrameEncoder.h"
#include "outputs/ifacialmocap/IFacialMocapPacketEncoder.h"
#include "outputs/vmc/VMCBlendFrameEncoder.h"
#include "outputs/vmc/VMCHeadBone.h"
#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using kanvel::bench::allocationsSoFar;
using kanvel::bench::reportAllocations;

// As the tracker publishes it: the names come from its one shared list.
kanvel::TrackingSnapshot fullFrame() {
  kanvel::TrackingSnapshot snapshot;
  const auto names = std::make_shared<const std::vector<std::string>>(kanvel::fallbackBlendshapeNames());
  std::vector<float> values;
  for (size_t i = 0; i < names->size(); ++i) values.push_back(static_cast<float>(i) / 52.0f);
  snapshot.applyBlendshapes(names, values);
  snapshot.tongueOut = 0.3f;
  snapshot.anglePitch = 0.1f;
  snapshot.angleYaw = -0.2f;
  snapshot.angleRoll = 0.05f;
  snapshot.poseTranslation = {12.0f, -30.0f, 450.0f};
  snapshot.leftEyePitch = 0.02f;
  snapshot.leftEyeYaw = -0.03f;
  snapshot.rightEyePitch = 0.02f;
  snapshot.rightEyeYaw = -0.03f;
  snapshot.isPreviewMirrored = true;
  return snapshot;
}

// The same frame without the shared list: the plan is confirmed name by name.
kanvel::TrackingSnapshot unsharedFrame() {
  auto snapshot = fullFrame();
  snapshot.blendshapeNames.reset();
  return snapshot;
}

void IFacialMocapEncodeFrame(benchmark::State& state) {
  const auto snapshot = fullFrame();
  kanvel::IFacialMocapFrameEncoder encoder;
  encoder.encode(snapshot, kanvel::IFacialMocapDataVersion::v2);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const std::string& packet = encoder.encode(snapshot, kanvel::IFacialMocapDataVersion::v2);
    benchmark::DoNotOptimize(packet.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(IFacialMocapEncodeFrame);

void IFacialMocapEncodeFrameUnsharedNames(benchmark::State& state) {
  const auto snapshot = unsharedFrame();
  kanvel::IFacialMocapFrameEncoder encoder;
  encoder.encode(snapshot, kanvel::IFacialMocapDataVersion::v2);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const std::string& packet = encoder.encode(snapshot, kanvel::IFacialMocapDataVersion::v2);
    benchmark::DoNotOptimize(packet.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(IFacialMocapEncodeFrameUnsharedNames);

void IFacialMocapEncodeFrameNewEncoder(benchmark::State& state) {
  const auto snapshot = fullFrame();
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    auto packet = kanvel::IFacialMocapPacketEncoder::encode(snapshot, kanvel::IFacialMocapDataVersion::v2);
    benchmark::DoNotOptimize(packet);
  }
  reportAllocations(state, before);
}
BENCHMARK(IFacialMocapEncodeFrameNewEncoder);

void VMCEncodeFrame(benchmark::State& state) {
  const auto snapshot = fullFrame();
  kanvel::VMCBlendFrameEncoder encoder;
  encoder.encode(snapshot);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const auto& frame = encoder.encode(snapshot);
    benchmark::DoNotOptimize(frame.bytes.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(VMCEncodeFrame);

void VMCEncodeFrameUnsharedNames(benchmark::State& state) {
  const auto snapshot = unsharedFrame();
  kanvel::VMCBlendFrameEncoder encoder;
  encoder.encode(snapshot);
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    const auto& frame = encoder.encode(snapshot);
    benchmark::DoNotOptimize(frame.bytes.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(VMCEncodeFrameUnsharedNames);

void VMCEncodeFrameByMap(benchmark::State& state) {
  const auto snapshot = fullFrame();
  const uint64_t before = allocationsSoFar();
  for (auto _ : state) {
    auto frame = kanvel::encodeBlendFrame(kanvel::blendshapeUnits(snapshot),
                                          kanvel::vmcHeadRotation(snapshot.angleYaw, snapshot.anglePitch, snapshot.angleRoll));
    benchmark::DoNotOptimize(frame);
  }
  reportAllocations(state, before);
}
BENCHMARK(VMCEncodeFrameByMap);

}  // namespace
