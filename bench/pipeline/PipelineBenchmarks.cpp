// One published snapshot through the whole pipeline, as the main loop runs it: the hooks' chain
// (tune, remap, interpolator target, live-meter store, emotions) followed by one 60 Hz interpolator
// tick that the forwarder hands to the iFacialMocap sender. 52 blendshapes, a full expression profile.

#include "../outputs/AllocationCounter.h"

#include "outputs/ifacialmocap/IFacialMocapFrameEncoder.h"
#include "outputs/vmc/VMCBlendFrameEncoder.h"
#include "pipeline/ExpressionMappingController.h"
#include "platform/time/FakeClock.h"
#include "pipeline/ExpressionRemapper.h"
#include "pipeline/TrackingOutputForwarder.h"
#include "pipeline/TrackingPipelineHooks.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "pipeline/PipelineFakes.h"
#include "pipeline/PipelineTestSupport.h"

#include <benchmark/benchmark.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// Counts instead of keeping, so that the benchmark measures the pipeline and not the fakes.
class CountingSender : public SnapshotSender {
 public:
  void send(const TrackingSnapshot& s) override { benchmark::DoNotOptimize(s.tongueOut); ++count; }
  int64_t count = 0;
};

// Encodes what it is sent as both UDP senders do, without the sockets.
class EncodingSender : public SnapshotSender {
 public:
  void send(const TrackingSnapshot& s) override {
    benchmark::DoNotOptimize(ifacial.encode(s, IFacialMocapDataVersion::v2).data());
    benchmark::DoNotOptimize(vmc.encode(s).bytes.data());
    ++count;
  }
  IFacialMocapFrameEncoder ifacial;
  VMCBlendFrameEncoder vmc;
  int64_t count = 0;
};

class NullEmotions : public EmotionPatternTicker {
 public:
  void tick(const TrackingSnapshot& s) override { benchmark::DoNotOptimize(s.angleYaw); }
};

class NullVTS : public VTubeStudioTrackingSink {
 public:
  void sendTracking(const TrackingSnapshot&, bool) override {}
};

struct Pipeline {
  Pipeline() {
    harness.preferences->useModeRaw = std::string("faceLink");
    harness.preferences->outputProtocolRaw = std::string("ifacial");
    harness.preferences->smoothingStrength = 0.5;
    mapping.ensureChannels(trackedFrame());
    for (size_t i = 0; i < mapping.profile().channels.size(); i += 3) {
      MappingChannel c = mapping.profile().channels[i];
      c.inClampEnabled = true;
      c.inverted = (i % 2) == 0;
      mapping.updateChannel(c);
    }
    hooks.mount();
    motion.setTarget(trackedFrame());
  }
  ~Pipeline() { hooks.unmount(); }

  PreferencesHarness harness;
  TempDir mappingDir;
  time::FakeClock clock{time::monotonicTime(1000), time::wallTimeFromReferenceDate(1000)};
  FakeSnapshotSource model;
  TrackingTuningEngine tuning{*harness.domain};
  ExpressionMappingController mapping{ExpressionMappingProfileStore(mappingDir.path()), clock};
  NullEmotions emotions;
  TrackingSnapshotInterpolator motion{clock};
  PanelLiveMeterStore meters;
  NullVTS vts;
  CountingSender ifacial;
  CountingSender vmc;
  TrackingPipelineHooks hooks{{*harness.preferences, model, tuning, mapping, emotions, motion, meters, vts}};
  TrackingOutputForwarder forwarder{
      OutputRouting::forMode(AppUseMode::faceLink, TrackingOutputProtocol::iFacialMocapUDP), motion,
      std::vector<TrackingOutputForwarder::RoutedSender>{{TrackingSenderKind::iFacialMocap, ifacial},
                                                          {TrackingSenderKind::vmc, vmc}}};
};

// Alternating frames so that every snapshot differs and every tick sends.
void BM_FullChainPerSnapshot(benchmark::State& state) {
  Pipeline p;
  const TrackingSnapshot frames[2] = {trackedFrame(0.0f), trackedFrame(0.03f)};
  size_t i = 0;
  for (auto _ : state) {
    p.model.publish(frames[i++ & 1]);
    p.clock.advance(time::Seconds(1.0 / 60));
  }
  state.counters["sent"] = static_cast<double>(p.ifacial.count);
}
BENCHMARK(BM_FullChainPerSnapshot);

// The chain again, with the tick's frame encoded for iFacialMocap and VMC as the senders do it.
void BM_FullChainWithEncoders(benchmark::State& state) {
  Pipeline p;
  EncodingSender encoding;
  TrackingOutputForwarder forwarder{
      OutputRouting::forMode(AppUseMode::faceLink, TrackingOutputProtocol::iFacialMocapUDP), p.motion,
      std::vector<TrackingOutputForwarder::RoutedSender>{{TrackingSenderKind::iFacialMocap, encoding}}};
  TrackingSnapshot frames[2] = {trackedFrame(0.0f), trackedFrame(0.03f)};
  // As the tracker publishes them: both frames named from its one shared list.
  auto names = std::make_shared<std::vector<std::string>>();
  for (const BlendshapeValue& b : frames[0].blendshapes) names->push_back(b.name);
  for (TrackingSnapshot& frame : frames) frame.blendshapeNames = names;
  size_t i = 0;
  const uint64_t before = kanvel::bench::allocationsSoFar();
  for (auto _ : state) {
    p.model.publish(frames[i++ & 1]);
    p.clock.advance(time::Seconds(1.0 / 60));
  }
  kanvel::bench::reportAllocations(state, before);
  state.counters["sent"] = static_cast<double>(encoding.count);
}
BENCHMARK(BM_FullChainWithEncoders);

void BM_Tune(benchmark::State& state) {
  Pipeline p;
  const TrackingSnapshot frames[2] = {trackedFrame(0.0f), trackedFrame(0.03f)};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(p.tuning.process(frames[i++ & 1], *p.harness.preferences));
}
BENCHMARK(BM_Tune);

void BM_Remap(benchmark::State& state) {
  Pipeline p;
  const TrackingSnapshot frame = trackedFrame();
  for (auto _ : state) benchmark::DoNotOptimize(ExpressionRemapper::apply(frame, p.mapping.profile()));
}
BENCHMARK(BM_Remap);

void BM_InterpolatorTickWithRotation(benchmark::State& state) {
  Pipeline p;
  TrackingSnapshot a = trackedFrame(0), b = trackedFrame(0.03f);
  a.poseRotation = {0.9800666f, 0, 0.1986693f, 0, 1, 0, -0.1986693f, 0, 0.9800666f};
  b.poseRotation = {0.8253356f, 0, 0.5646425f, 0, 1, 0, -0.5646425f, 0, 0.8253356f};
  size_t i = 0;
  for (auto _ : state) {
    p.motion.setTarget((i++ & 1) ? a : b);
    p.clock.advance(time::Seconds(1.0 / 60));
  }
}
BENCHMARK(BM_InterpolatorTickWithRotation);

}  // namespace
