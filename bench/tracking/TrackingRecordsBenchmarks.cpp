/*
 * Times what the tracking records cost: building, copying and comparing a fully populated
 * snapshot, and one step of the scalar and of the quaternion filter. The snapshot cases share one
 * builder, so their figures refer to records of the same shape. Results go through DoNotOptimize,
 * which keeps the compiler from discarding the work being timed.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tracking/filters/OneEuroFilter.h"
#include "tracking/filters/OneEuroFilterQuaternion.h"
#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {
namespace {

// A snapshot as the face tracker publishes it while a face is tracked: 52 blendshapes (the 51
// face-kit names and one more), 68 landmarks, one face rectangle.
TrackingSnapshot makeFullSnapshot(float seed) {
  TrackingSnapshot s;
  s.detectedFaces.push_back(DetectedFaceRect{0.3f, 0.4f, 0.2f, 0.25f, 0, 0, 0, -1});
  s.faceID = "1";
  s.confidence = 0.98f;
  s.angleYaw = seed;
  std::vector<std::string> names = fallbackBlendshapeNames();
  names.push_back("tongueOut");
  s.blendshapes.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // The index offset gives neighbouring entries different values: with a seed of 0.1, entry 3
    // holds about 0.13.
    s.blendshapes.push_back(BlendshapeValue{names[i], seed + 0.01f * static_cast<float>(i)});
  }
  s.landmarks.reserve(68);
  for (int i = 0; i < 68; ++i) s.landmarks.push_back(Vec2f{seed + static_cast<float>(i), static_cast<float>(i) * 0.5f});
  s.imageSize = {1280, 720};
  s.trackedFaceCount = 1;
  s.fps = 30;
  s.faceSource = "FaceKit";
  s.status = "Tracking (FaceKit)";
  s.cameraIntrinsicsSource = "moge2-onnx";
  return s;
}

// Allocating and freeing the strings and vectors both fall inside the timing, because the snapshot
// dies at the end of each pass.
void BM_BuildFullSnapshot(benchmark::State& state) {
  float seed = 0;
  for (auto _ : state) {
    TrackingSnapshot s = makeFullSnapshot(seed);
    benchmark::DoNotOptimize(s);
    seed += 1e-6f;
  }
}
BENCHMARK(BM_BuildFullSnapshot);

// The source is built before the loop, so only the copy and its destruction are timed.
void BM_CopyFullSnapshot(benchmark::State& state) {
  const TrackingSnapshot source = makeFullSnapshot(0.1f);
  for (auto _ : state) {
    TrackingSnapshot copy = source;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyFullSnapshot);

// The equal case walks every field: the face tracker's "no change, no notification" check.
void BM_CompareEqualFullSnapshots(benchmark::State& state) {
  const TrackingSnapshot a = makeFullSnapshot(0.1f);
  const TrackingSnapshot b = a;
  for (auto _ : state) {
    bool equal = a == b;
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_CompareEqualFullSnapshots);

// The two snapshots differ only in the y of landmark 68 of 68, so no earlier landmark can settle
// the comparison.
void BM_CompareSnapshotsDifferingInLastLandmark(benchmark::State& state) {
  const TrackingSnapshot a = makeFullSnapshot(0.1f);
  TrackingSnapshot b = a;
  b.landmarks.back().y += 1;
  for (auto _ : state) {
    bool equal = a == b;
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_CompareSnapshotsDifferingInLastLandmark);

void BM_OneEuroFilterStep(benchmark::State& state) {
  OneEuroFilter filter;
  // One sample goes in before the timing starts, so the first timed step already has a
  // predecessor.
  filter.filter(0, 1.0f / 60);
  float x = 0;
  for (auto _ : state) {
    x += 0.001f;
    benchmark::DoNotOptimize(filter.filter(x, 1.0f / 60));
  }
}
BENCHMARK(BM_OneEuroFilterStep);

void BM_OneEuroFilterQuaternionStep(benchmark::State& state) {
  OneEuroFilterQuaternion filter;
  float angle = 0;
  for (auto _ : state) {
    angle += 0.001f;
    benchmark::DoNotOptimize(filter.filter(Quatf{0, angle, 0, 1}, 1.0f / 60));
  }
}
BENCHMARK(BM_OneEuroFilterQuaternionStep);

}  // namespace
}  // namespace kanvel
