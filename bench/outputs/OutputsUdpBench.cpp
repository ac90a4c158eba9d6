// One full frame (the 51 face-kit shapes and the tongue, head pose and eyes) encoded per iteration.
#include "outputs/ifacialmocap/IFacialMocapPacketEncoder.h"
#include "outputs/vmc/VMCBlendFrame.h"
#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

#include <benchmark/benchmark.h>

namespace {

kanvel::TrackingSnapshot fullFrame() {
  kanvel::TrackingSnapshot snapshot;
  const auto& names = kanvel::fallbackBlendshapeNames();
  for (size_t i = 0; i < names.size(); ++i) snapshot.blendshapes.push_back({names[i], static_cast<float>(i) / 52.0f});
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

void IFacialMocapEncodeFrame(benchmark::State& state) {
  const auto snapshot = fullFrame();
  for (auto _ : state) {
    auto packet = kanvel::IFacialMocapPacketEncoder::encode(snapshot, kanvel::IFacialMocapDataVersion::v2);
    benchmark::DoNotOptimize(packet);
  }
}
BENCHMARK(IFacialMocapEncodeFrame);

void VMCEncodeFrame(benchmark::State& state) {
  const auto snapshot = fullFrame();
  for (auto _ : state) {
    auto frame = kanvel::encodeBlendFrame(kanvel::blendshapeUnits(snapshot));
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(VMCEncodeFrame);

}  // namespace
