// One 60 Hz update of the avatar page's coordinator while no setting changes: the cost the stage pays
// every tick before it sends the face and hands. Needs no display.
#include "platform/time/FakeClock.h"
#include "stage/web/VRMWebCoordinator.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace kanvel;

namespace {

class CountingPort final : public VRMPagePort {
 public:
  void evaluate(const std::string& script) override { bytes += script.size(); }
  void evaluateForValue(const std::string&, std::function<void(PageValue)>) override {}
  size_t bytes = 0;
};

void BM_CoordinatorSettingsSyncUnchanged(benchmark::State& state) {
  time::FakeClock clock;
  CountingPort port;
  VRMFrameRouting routing;
  auto handler = std::make_unique<BundleSchemeHandler>(std::filesystem::temp_directory_path(), nullptr, nullptr, nullptr);
  VRMWebCoordinator coordinator(clock, std::move(handler), nullptr, routing, nullptr);
  VRMWebSettings settings;
  settings.backgroundMode = AvatarBackgroundMode::color;
  settings.emotionPatternsJSON = R"({"enabled":true,"rules":[{"id":"smile","expression":"happy","threshold":0.5}]})";
  coordinator.attach(&port, settings);
  coordinator.handleMessage({"vrmBridge", nlohmann::json::object(), std::nullopt});
  coordinator.syncOptions(settings);
  const size_t sentBefore = port.bytes;
  for (auto _ : state) {
    coordinator.syncOptions(settings);
    benchmark::ClobberMemory();
  }
  if (port.bytes != sentBefore) state.SkipWithError("an unchanged setting reached the page");
}

}  // namespace

BENCHMARK(BM_CoordinatorSettingsSyncUnchanged)->Unit(benchmark::kNanosecond);
